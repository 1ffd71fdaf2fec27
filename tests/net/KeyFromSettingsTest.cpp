#include "RemoteConnection.h"
#include "SettingsStore.h"
#include "TestDir.h"

#include <gtest/gtest.h>

// A desk uses its own copy of the key when it has one; on the server's own
// machine (one settings store) it finds the server's key by itself.
TEST(ConnectionKey, DeskCopyFirstThenTheServersOwn)
{
    TestDir dir;
    SettingsStore store = SettingsStore::machine();
    EXPECT_TRUE(RemoteConnection::keyFromSettings().isEmpty());

    store.writeProtected(RegKeys::SocketServer, RegKeys::ServerKeyValue, QStringLiteral("server-key"));
    EXPECT_EQ(RemoteConnection::keyFromSettings(), QByteArray("server-key"));

    store.writeProtected(RegKeys::Net, RegKeys::DeskKeyValue, QStringLiteral("typed-key"));
    EXPECT_EQ(RemoteConnection::keyFromSettings(), QByteArray("typed-key"));
}
