#pragma once
// A desk connected to a fresh memberhub (template account set: operator "01",
// password "admin", 21 modules, 7 reports), with this area's hooks installed.
#include "support/HubFixture.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "DeskHooks.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "rights/DeskRights.h"
#include "rights/FrmBaseLogin.h"
#include "rights/ModuleRegistry.h"

#include <QLineEdit>
#include <QString>

struct RightsDesk {
    HubServer hub;
    DeskFolder desk;

    explicit RightsDesk(const std::function<void(SqliteDb&)>& prepare = {})
        : hub(prepare)
    {
        ModuleRegistry::clear();
        desk.connect(hub.port());
        DeskRights::install();
    }
    ~RightsDesk() { ModuleRegistry::clear(); }

    // One number from the account set, through the hub.
    std::int64_t scalar(const QString& sql, std::vector<Value> params = {})
    {
        ClientDataSet ds = DM().NewDataSet();
        ds.open(sql, std::move(params));
        ds.first();
        return ds.value(ds.fields().front().name).toInt();
    }

    // The login dialog as the operator fills it; the message ids it showed
    // are in desk.messages.
    bool login(const QString& number, const QString& password)
    {
        TFrmBaseLogin dlg;
        dlg.bsSkinEdit1->setText(number);
        dlg.bsSkinPasswordEdit1->setText(password);
        dlg.Ok();
        return dlg.Accepted;
    }

    // Adds an operator directly in the account set; returns its Aut_ID.
    std::int64_t addOperator(const QString& id, const QString& name, const QString& passwordHash, bool isSys = false)
    {
        ClientDataSet ds = DM().NewDataSet();
        ds.open(QStringLiteral("select * from B_User where 1<>1"));
        ds.append();
        ds.setValue(QStringLiteral("U_ID"), Value(id));
        ds.setValue(QStringLiteral("U_Name"), Value(name));
        ds.setValue(QStringLiteral("U_PWD"), Value(passwordHash));
        ds.setValue(QStringLiteral("U_Right"), Value(0));
        ds.setValue(QStringLiteral("isSys"), Value(isSys));
        if (ds.applyUpdates(0) != 0)
            throw std::runtime_error(ds.lastErrorText().toStdString());
        return scalar(QStringLiteral("select Aut_ID from B_User where U_ID = ? and U_Name = ?"), {Value(id), Value(name)});
    }

    void exec(const QString& sql, std::vector<Value> params = {})
    {
        DM().SocketCon.execute(QStringLiteral("DPSQL"), sql, params);
    }
};
