/*
 * Checks the encryption of single text values, and a keyed check over byte strings, that both rest
 * on a key kept in a file. An encrypted value is text, enc1: followed by base64, so it can stand
 * in a settings store beside clear values. The key path is shared static state: the fixture points
 * it into a new directory, and tests move it to other.key to play another machine or to none.key
 * to play a lost key. Calls that create a value or a check make the key file when it is absent,
 * while calls that open or compare must not.
 */
#include "ProtectedValue.h"
#include "SettingsStore.h"
#include "TestDir.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <stdexcept>
#include <sys/stat.h>

namespace {

// The directory is a member, so it exists before SetUp and outlives TearDown, and each test starts
// with no key file. TearDown clears the static path again; otherwise later tests in the same
// program would look for their key in a deleted directory.
class ProtectedValueTest : public ::testing::Test {
protected:
    void SetUp() override { ProtectedValue::setKeyFilePath(dir.file("keys/test.key")); }
    void TearDown() override { ProtectedValue::setKeyFilePath({}); }
    TestDir dir;
};

TEST_F(ProtectedValueTest, RoundTrip)
{
    for (const QString& clear : {QString(), QString("s3cret"), QStringLiteral("密码 with 'quotes' = and spaces ")}) {
        const QString stored = ProtectedValue::protect(clear);
        EXPECT_TRUE(stored.startsWith("enc1:")) << stored.toStdString();
        EXPECT_TRUE(ProtectedValue::isProtected(stored));
        // The empty string is encrypted and prefixed too, but it has to skip this check because
        // contains is true for an empty argument.
        if (!clear.isEmpty()) {
            EXPECT_FALSE(stored.contains(clear));
        }
        EXPECT_EQ(ProtectedValue::unprotect(stored), clear);
    }
    // A fresh nonce each time.
    EXPECT_NE(ProtectedValue::protect("same"), ProtectedValue::protect("same"));
}

TEST_F(ProtectedValueTest, ClearLegacyValueComesBackUnchanged)
{
    // The last value shows that the prefix is matched with its case: ENC1: counts as clear text
    // and passes through untouched.
    for (const QString& v : {QString(), QString("masterkey"), QStringLiteral("旧密码"), QString("ENC1:upper")}) {
        EXPECT_FALSE(ProtectedValue::isProtected(v));
        EXPECT_EQ(ProtectedValue::unprotect(v), v);
    }
    EXPECT_FALSE(QFile::exists(ProtectedValue::keyFilePath())); // reading makes no key
}

TEST_F(ProtectedValueTest, DamagedOrForeignValueThrows)
{
    const QString stored = ProtectedValue::protect("s3cret");
    // Skips the five characters of enc1: to reach the base64 part.
    QByteArray raw = QByteArray::fromBase64(stored.mid(5).toLatin1());
    QStringList bad = {"enc1:", "enc1:not base64!", "enc1:" + QByteArray(20, 'A').toBase64()};
    for (int pos : {0, 13, int(raw.size()) - 1}) { // nonce, cipher text, tag
        QByteArray t = raw;
        // Flipping the lowest bit always gives a different byte, whatever was there, and leaves
        // the length alone.
        t[pos] = char(t[pos] ^ 1);
        bad << "enc1:" + QString::fromLatin1(t.toBase64());
    }
    // Replaces the last base64 group with one that decodes to two zero bytes, so the value stays
    // well formed but its end is different.
    bad << stored.left(stored.size() - 4) + "AAA=";
    for (const QString& v : bad)
        EXPECT_THROW(ProtectedValue::unprotect(v), std::runtime_error) << v.toStdString();

    // Another machine's key.
    ProtectedValue::setKeyFilePath(dir.file("keys/other.key"));
    // Makes other.key, so the failure below comes from a wrong key and not from a missing one.
    ProtectedValue::protect("x");
    try {
        ProtectedValue::unprotect(stored);
        FAIL() << "a foreign value was opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be opened"), std::string::npos) << e.what();
    }
    // A missing key file is not silently replaced.
    ProtectedValue::setKeyFilePath(dir.file("keys/none.key"));
    EXPECT_THROW(ProtectedValue::unprotect(stored), std::runtime_error);
    EXPECT_FALSE(QFile::exists(dir.file("keys/none.key")));
}

TEST_F(ProtectedValueTest, KeyFileIsPrivateAndKept)
{
    const QString stored = ProtectedValue::protect("s3cret");
    const QString keyFile = ProtectedValue::keyFilePath();
    EXPECT_EQ(keyFile, dir.file("keys/test.key"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    QFile f(keyFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray key = f.readAll();
    ProtectedValue::protect("again");
    // After readAll the handle stands at the end. Opening the path again reads from the start and
    // would also notice a file that had been replaced.
    f.close();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), key);
    EXPECT_EQ(ProtectedValue::unprotect(stored), "s3cret");

    // Nine bytes instead of 32: protect throws rather than encrypt with such a key.
    dir.write("keys/short.key", "too short");
    ProtectedValue::setKeyFilePath(dir.file("keys/short.key"));
    EXPECT_THROW(ProtectedValue::protect("x"), std::runtime_error);
}

TEST_F(ProtectedValueTest, StoreHoldsNoClearText)
{
    SettingsStore store(dir.registryPath());
    store.writeProtected(RegKeys::Net, "QXFBPWD", QStringLiteral("店长密码123"));
    QFile f(store.path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Looks at the raw bytes on disk, since readProtected would return the clear text whether or
    // not it was stored encrypted.
    EXPECT_FALSE(bytes.contains(QStringLiteral("店长密码123").toUtf8()));
    EXPECT_TRUE(bytes.contains("QXFBPWD=enc1:"));
    EXPECT_EQ(store.readProtected(RegKeys::Net, "QXFBPWD"), QStringLiteral("店长密码123"));
}

// A keyed check: the same for the same data, purpose and machine key; another
// purpose, another machine's key, or one byte changed does not match; with no
// key file nothing matches and none is made.
TEST_F(ProtectedValueTest, KeyedCheckIsBoundToItsPurposeAndKey)
{
    const QByteArray data("id=1\nitems=AAAA\n");
    const QByteArray check = ProtectedValue::keyedCheck("journal", data);
    EXPECT_EQ(check.size(), 32);
    EXPECT_TRUE(QFile::exists(dir.file("keys/test.key")));
    EXPECT_EQ(ProtectedValue::keyedCheck("journal", data), check);
    EXPECT_TRUE(ProtectedValue::keyedCheckMatches("journal", data, check));
    EXPECT_FALSE(ProtectedValue::keyedCheckMatches("other", data, check));
    QByteArray edited = data;
    // Index 5 is the first letter of items, because id=1 and its line end fill 0 to 4.
    edited[5] = '2';
    EXPECT_FALSE(ProtectedValue::keyedCheckMatches("journal", edited, check));
    // A correct but shortened check must fail, so the length counts as well as the bytes.
    EXPECT_FALSE(ProtectedValue::keyedCheckMatches("journal", data, check.left(31)));
    // The check is not the plain hash the editor of a file could recompute.
    EXPECT_NE(check, QCryptographicHash::hash(data, QCryptographicHash::Sha256));

    ProtectedValue::setKeyFilePath(dir.file("keys/other.key"));
    EXPECT_NE(ProtectedValue::keyedCheck("journal", data), check);
    ProtectedValue::setKeyFilePath(dir.file("keys/none.key"));
    // Without a key file the comparison answers false, where unprotect throws.
    EXPECT_FALSE(ProtectedValue::keyedCheckMatches("journal", data, check));
    EXPECT_FALSE(QFile::exists(dir.file("keys/none.key")));
}

} // namespace
