#pragma once
// The repair run as "修复数据库" runs it, on the program folder `folder`,
// its progress lines let go.
#include "maintenance/MaintenanceService.h"

#include <QString>
#include <gtest/gtest.h>

inline void repairQuietly(const QString& folder)
{
    struct Quiet : RepairObserver {
        void log(const QString&) override {}
    } observer;
    MaintenanceService svc(folder);
    ASSERT_TRUE(svc.prepareRepair(observer));
    svc.installRepair();
}
