#pragma once
// getNetMac: the text that identifies this desk machine (it keys the desk's
// cash shift in D_PosBC.NetMac). It must be the same on every start and differ
// between the desks that share an account set; at most 50 characters.
//
// Chosen source: /etc/machine-id (or /var/lib/dbus/machine-id), hashed, shown
// as six hex pairs like a network address ("3A-1F-..."); network interfaces
// are not used first because containers and docking stations change them.
// Without a machine id: the first non-loopback hardware address; without
// that: a random id kept in the settings store. MEMBER_NETMAC overrides all
// (two desks on one test machine).
#include <QString>

QString getNetMac();
