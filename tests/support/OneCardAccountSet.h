#pragma once
// An account set made from the template in a folder of its own, holding one
// stored-value card ('A001', balance 10), as the hub's money tests start.
#include "Template.h"
#include "SqliteDb.h"
#include "TestDir.h"

#include <QDir>

struct OneCardAccountSet {
    TestDir dir;
    OneCardAccountSet()
    {
        QDir().mkpath(dir.file("Data"));
        Schema::buildTemplate(dbPath());
        SqliteDb db(dbPath());
        db.exec("insert into P_VIP (P_VIP, VIPType, VIPMoney) values ('A001', '储值卡', 10)");
    }
    QString dbPath() const { return dir.file("Data/QXData.db"); }
    Value cell(const QString& sql) const
    {
        SqliteDb db(dbPath());
        return db.scalar(sql);
    }
};
