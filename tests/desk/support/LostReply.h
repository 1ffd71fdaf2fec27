#pragma once
// A lost reply, for real: a TCP relay between the desk and memberhub that,
// once armed, forwards the next transaction call to the hub, lets the hub
// commit it, then drops the hub's answer and cuts the desk's connection. The
// desk sees the call fail in transport although it was booked.
//
//     LostReply relay(hub.port());
//     desk.connect(relay.port());
//     relay.loseNextTransactionReply();
//     window.bsSkinButton1->click();      // booked, answer lost
//     relay.reconnect(DM().SocketCon);    // the desk comes back
//     window.bsSkinButton1->click();      // the retry
//
// It can also hold every answer back until released (a hub that works long
// on a call) and turn new connections away (a hub with no room for another).
#include "HubTestServer.h"

#include <atomic>
#include <memory>

class RemoteConnection;

class LostReply {
public:
    explicit LostReply(quint16 hubPort);
    ~LostReply();
    quint16 port() const;
    void loseNextTransactionReply() { m_armed = true; }
    // The next transaction call is lost on its way: the hub never sees it,
    // and the desk's connection is cut.
    void cutNextTransactionCall() { m_cutArmed = true; }
    // From the lost answer on, the hub cannot be reached through the relay.
    void staysDownAfterLoss() { m_staysDown = true; }
    // Answers from the hub are kept back while held and delivered on release.
    void holdAnswers() { m_holding = true; }
    void releaseAnswers() { m_holding = false; }
    // Connections made from now on are cut at once; open ones go on.
    void refuseNewConnections() { m_refuseNew = true; }
    // The hub can be reached again through the relay.
    void comesBack()
    {
        m_staysDown = false;
        m_refuseNew = false;
    }
    // True once an armed call's answer was dropped.
    bool lost() const { return m_lost; }
    // Opens the connection again after the cut (as the desk does).
    static void reconnect(RemoteConnection& con);

private:
    std::unique_ptr<ServerThread> m_thread;
    std::atomic<bool> m_armed{false};
    std::atomic<bool> m_cutArmed{false};
    std::atomic<bool> m_lost{false};
    std::atomic<bool> m_staysDown{false};
    std::atomic<bool> m_holding{false};
    std::atomic<bool> m_refuseNew{false};
};
