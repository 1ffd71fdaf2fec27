/*
 * Checks a store that works like the Windows registry but lives in an INI file, each section being
 * a full key path. The tests write values and keys, then reach them again through other spellings,
 * listings, deletes and the file itself. Every test makes a TestDir first, because that sets
 * MEMBER_REGISTRY, which decides the path of the machine store. The key file for protected values
 * lies beside the store unless a path was set explicitly.
 */
#include "ProtectedValue.h"
#include "SettingsStore.h"
#include "TestDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Parent of the numbered port keys: adding \211 gives HKLM\SOFTWARE\Stelcor\Socket Server\211.
const QString Ports = RegKeys::SocketServer;

TEST(SettingsStore, SectionsAreKeyPaths)
{
    TestDir dir;
    SettingsStore store = SettingsStore::machine();
    store.writeString(RegKeys::Net, "QXNetType", "One");
    store.writeInt(Ports + "\\211", "Port", 211);
    store.writeBool(RegKeys::Kv, "isSkin", true);
    // Read through IniFile to see what is really in the file: sections stand in the order they
    // were first written.
    EXPECT_EQ(IniFile(dir.registryPath()).sections(),
              QStringList({"HKLM\\SOFTWARE\\Kelta\\Net", "HKLM\\SOFTWARE\\Stelcor\\Socket Server\\211",
                           "HKLM\\SOFTWARE\\Microsoft\\kv"}));

    // Case, doubled or outer separators and the long root name name the same key.
    EXPECT_EQ(store.readString("hklm\\software\\KELTA\\net", "qxnettype"), "One");
    // The long root name is shortened to HKLM and empty path parts are dropped, which leaves
    // HKLM\SOFTWARE\Kelta\Net.
    EXPECT_EQ(store.readString("\\HKEY_LOCAL_MACHINE\\SOFTWARE\\\\Kelta\\Net\\", "QXNetType"), "One");
    EXPECT_EQ(store.readInt(Ports + "\\211", "Port"), 211);
    EXPECT_TRUE(store.readBool(RegKeys::Kv, "isSkin"));
    EXPECT_EQ(store.readString(RegKeys::Net, "QXFBPort", "211"), "211");
    EXPECT_TRUE(store.valueExists(RegKeys::Net, "QXNETTYPE"));
    EXPECT_FALSE(store.valueExists(RegKeys::Net, "QXFBPort"));
    EXPECT_TRUE(store.keyExists("HKLM\\SOFTWARE\\Stelcor")); // a parent of a stored key
    // Stel is the start of the text Stelcor but no whole path part, so it names no key.
    EXPECT_FALSE(store.keyExists("HKLM\\SOFTWARE\\Stel"));

    // An empty name addresses the key's default value, which is listed like the others.
    store.writeString(RegKeys::Net, "", "default value");
    EXPECT_EQ(store.readString(RegKeys::Net, ""), "default value");
    EXPECT_EQ(store.valueNames(RegKeys::Net), QStringList({"QXNetType", ""}));
    store.deleteValue(RegKeys::Net, "qxNetType");
    EXPECT_EQ(store.valueNames(RegKeys::Net), QStringList({""}));
}

TEST(SettingsStore, SubKeysAndRecursiveDelete)
{
    TestDir dir;
    SettingsStore store(dir.registryPath());
    store.writeInt(Ports + "\\211", "Port", 211);
    store.writeInt(Ports + "\\3000\\Extra", "x", 1);
    // So far 3000 exists just as the parent of Extra; creating it must not list it twice.
    store.createKey(Ports + "\\3000");
    store.createKey(Ports + "\\211");          // exists: no change
    store.writeInt(Ports + " Old\\5", "x", 1); // a sibling whose name starts alike
    store.createKey("hklm\\software\\stelcor\\socket server\\4000");
    // Direct children, once each: Extra stays out, and 4000 lands here although its path was given
    // in lower case.
    EXPECT_EQ(store.subKeys(Ports), QStringList({"211", "3000", "4000"}));
    EXPECT_EQ(store.subKeys("HKLM\\SOFTWARE\\Stelcor"), QStringList({"Socket Server", "Socket Server Old"}));
    EXPECT_EQ(store.subKeys(""), QStringList({"HKLM"}));
    EXPECT_TRUE(store.keyExists(Ports + "\\4000"));
    EXPECT_TRUE(store.valueNames(Ports + "\\4000").isEmpty());

    store.deleteKey("HKLM\\SOFTWARE\\STELCOR\\Socket Server\\3000");
    EXPECT_EQ(store.subKeys(Ports), QStringList({"211", "4000"}));
    EXPECT_FALSE(store.keyExists(Ports + "\\3000\\Extra"));

    store.deleteKey(Ports);
    EXPECT_FALSE(store.keyExists(Ports));
    // Deleting compares whole path parts. A plain prefix test would have taken Socket Server Old
    // as well.
    EXPECT_TRUE(store.keyExists(Ports + " Old\\5"));
}

TEST(SettingsStore, PathFollowsMemberRegistry)
{
    TestDir dir;
    EXPECT_EQ(SettingsStore::machine().path(), dir.registryPath());
    // Holds while no explicit key path is set, so tests that set one have to clear it afterwards.
    EXPECT_EQ(ProtectedValue::keyFilePath(), dir.registryPath() + ".key");
    SettingsStore::machine().writeString(RegKeys::Net, "QXNetType", "Two");
    {
        TestDir other; // sets MEMBER_REGISTRY to its own store
        EXPECT_EQ(SettingsStore::machine().path(), other.registryPath());
        EXPECT_EQ(SettingsStore::machine().readString(RegKeys::Net, "QXNetType", "none"), "none");
    }
    // The inner TestDir is gone and the variable points to the outer store again, whose value was
    // never touched.
    EXPECT_EQ(SettingsStore::machine().readString(RegKeys::Net, "QXNetType"), "Two");

    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", dir.file("cfg").toUtf8());
    EXPECT_EQ(SettingsStore::defaultPath(), dir.file("cfg/memberhub/registry.ini"));
    // MEMBER_REGISTRY goes before the default path, so it must be unset for machine() to write
    // below XDG_CONFIG_HOME.
    qunsetenv("MEMBER_REGISTRY");
    SettingsStore::machine().writeString(RegKeys::Net, "QXNetType", "Three"); // creates the folder
    EXPECT_TRUE(QFile::exists(dir.file("cfg/memberhub/registry.ini")));
    qputenv("XDG_CONFIG_HOME", saved);
}

TEST(SettingsStore, ProtectedValuesUseTheKeyBesideTheStore)
{
    TestDir dir;
    ProtectedValue::setKeyFilePath({});
    // Not the store named by MEMBER_REGISTRY: the key must follow the store actually opened, here
    // other/registry.ini.
    SettingsStore store(dir.file("other/registry.ini"));
    store.writeProtected(RegKeys::Net, "QXFBPWD", QStringLiteral("秘密pw"));
    EXPECT_TRUE(QFile::exists(dir.file("other/registry.ini.key")));
    // readString hands out the stored text as it is; readProtected below decrypts it.
    EXPECT_TRUE(ProtectedValue::isProtected(store.readString(RegKeys::Net, "QXFBPWD")));
    EXPECT_EQ(store.readProtected(RegKeys::Net, "QXFBPWD"), QStringLiteral("秘密pw"));
    store.writeString(RegKeys::Net, "ServerFBPWD", "legacy"); // stored in clear earlier
    EXPECT_EQ(store.readProtected(RegKeys::Net, "ServerFBPWD"), "legacy");
    EXPECT_EQ(store.readProtected(RegKeys::Net, "Missing", "def"), "def");
}

} // namespace
