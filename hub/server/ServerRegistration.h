#pragma once
// Class registration of RuvServer.FDServer in the settings store (HKCR) and
// the site's connection key that every client must prove it holds.
#include <QByteArray>

// Register: the class key with its ProgId and the transports Sockets = "1"
// and Web = "1"; unregister: first the transport values, then the keys.
void registerServerClass(bool reg);
// True when the class is registered with the socket transport enabled.
bool serverClassAllowsSockets();

// The site's connection key (hex text, as bytes): created on first call with
// 32 random bytes and stored protected under RegKeys::SocketServer,
// value "ConnectionKey".
QByteArray ensureConnectionKey();
