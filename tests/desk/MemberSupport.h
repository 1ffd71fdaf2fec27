#pragma once
// A desk on a real memberhub for the member windows: operator 1 logged in,
// cards inserted straight into the account set, dialogs driven through the
// modal runner (reset after each test).
#include "support/HubFixture.h"

#include "DM.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "kit/DeskModal.h"
#include "members/MemberPrompts.h"

#include <QDialog>
#include <gtest/gtest.h>

class MemberDesk : public ::testing::Test {
protected:
    void SetUp() override
    {
        desk.connect(hub.port());
        TQuoletPublic& pub = golPub();
        pub.UserAutID = 1;
        pub.UserName = QStringLiteral("收银员");
        pub.UserID = QStringLiteral("01");
        pub.ShiftAutID = -1;
        pub.ShiftUserAutID = -1;
    }
    void TearDown() override
    {
        DeskModal::setRunner({});
        DeskModal::setFileChooser({});
        MemberWindows::clear();
    }

    // Inserts a card (in use, stored value unless the columns say otherwise);
    // columns and values are SQL lists (test data only).
    std::int64_t card(const QString& number, const QString& columns = {}, const QString& values = {})
    {
        QStringList cols{QStringLiteral("P_VIP")};
        QStringList vals{QStringLiteral("?")};
        if (!columns.isEmpty()) {
            cols << columns;
            vals << values;
        }
        if (!columns.contains(QStringLiteral("VIPStatus")))
            cols << QStringLiteral("VIPStatus"), vals << QStringLiteral("'正常使用'");
        if (!columns.contains(QStringLiteral("VIPType")))
            cols << QStringLiteral("VIPType"), vals << QStringLiteral("'储值卡'");
        SqliteDb db(hub.databasePath());
        db.execute(QStringLiteral("insert into P_VIP (%1) values (%2)").arg(cols.join(QStringLiteral(", ")), vals.join(QStringLiteral(", "))),
                   {Value(number)});
        return db.scalar(QStringLiteral("select max(Aut_ID) from P_VIP")).toInt();
    }

    Value cell(const QString& sql, std::vector<Value> params = {})
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql, params);
    }

    bool shown(const char* id) const { return desk.shown(QString::fromLatin1(id)); }

    HubServer hub;
    DeskFolder desk;
};
