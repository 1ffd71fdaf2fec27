#pragma once
// The catalog windows' tests: a desk connected to a fresh memberhub, the
// caption loader installed, and the editor runner reset afterwards.
#include "support/HubFixture.h"

#include "SqliteDb.h"
#include "catalog/CatalogKit.h"
#include "kit/Captions.h"

#include <QLineEdit>
#include <QString>
#include <gtest/gtest.h>

class CatalogDesk : public ::testing::Test {
protected:
    CatalogDesk()
    {
        hub.start();
        desk.connect(hub.port());
        Captions::installLoader();
    }
    ~CatalogDesk() override { CatalogKit::setEditorRunner({}); }

    Value cell(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql);
    }
    qint64 count(const QString& sql) { return cell(sql).toInt(); }

    // Types into a bound box as the operator does.
    static void type(QLineEdit* e, const QString& text)
    {
        e->setText(text);
        emit e->textEdited(text);
    }

    HubServer hub;
    DeskFolder desk;
};
