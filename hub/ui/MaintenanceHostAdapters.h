#pragma once
// The server's side of what database maintenance needs: its port list and
// its own connection to the account set.
#include "maintenance/MaintenanceHost.h"

class HubStartup;

class PortListControl : public ListenerControl {
public:
    explicit PortListControl(HubStartup& core) : m_core(core) {}
    QList<int> pauseAll() override;
    void resume(const QList<int>& ports) override;

private:
    HubStartup& m_core;
};

class HubMainConnection : public MainConnection {
public:
    explicit HubMainConnection(HubStartup& core) : m_core(core) {}
    void closeConnection() override;
    void reopenConnection() override;

private:
    HubStartup& m_core;
};
