/*
 * Encrypts short texts for storage with AES-256-GCM and computes keyed checks with HMAC-SHA256,
 * both from one 32-byte key in a file. protect() and keyedCheck() create that file when it is
 * missing; unprotect() and keyedCheckMatches() do not, because a new key could neither open nor
 * confirm older data. Encryption uses the file's key itself, while checks use a key derived for
 * each purpose and cached. One mutex guards the key file path, the derived keys and the access to
 * the key file.
 */
#include "ProtectedValue.h"

#include "SettingsStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ProtectedValue {

namespace {

constexpr int KeySize = 32;
constexpr int NonceSize = 12;
constexpr int TagSize = 16;
const QString Marker = QStringLiteral("enc1:");

QMutex g_mutex;
QString g_keyFile;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Returns a context that frees itself, also when a later step throws.
CipherCtx newCtx()
{
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        throw std::runtime_error("Cannot create a cipher context");
    return ctx;
}

std::string errnoText() { return std::strerror(errno); }

std::string keyFileError(const QString& keyFile, const std::string& what)
{
    return "Protected value key file " + keyFile.toStdString() + ": " + what;
}

// A missing file gives nullopt, but an unreadable or damaged one throws. If both looked the same,
// a damaged key would be taken for a missing one and the caller would go on to create a key.
std::optional<QByteArray> readKey(const QString& keyFile)
{
    QFile f(keyFile);
    if (!f.exists())
        return std::nullopt;
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(keyFileError(keyFile, "cannot be read (" + f.errorString().toStdString() + ")"));
    // Asks for one byte more than a key has, so a file that is too long yields 33 bytes and is
    // refused as well.
    const QByteArray key = f.read(KeySize + 1);
    if (key.size() != KeySize)
        throw std::runtime_error(keyFileError(keyFile, "is damaged (not a 32-byte key)"));
    return key;
}

// The key appears complete or not at all: it is written to a private temporary
// file and linked into place, so two programs creating it at once agree on one key.
QByteArray createKey(const QString& keyFile)
{
    const QString dir = QFileInfo(keyFile).absolutePath();
    if (!QDir().mkpath(dir))
        throw std::runtime_error(keyFileError(keyFile, "cannot create its folder"));
    QByteArray key(KeySize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), KeySize) != 1)
        throw std::runtime_error("No random bytes for a new key");

    // The temporary file lies in the key's own folder, because link() works only within one file
    // system.
    QByteArray tmp = QFile::encodeName(keyFile) + ".XXXXXX";
    const int fd = ::mkostemp(tmp.data(), O_CLOEXEC); // mode 0600
    if (fd < 0)
        throw std::runtime_error(keyFileError(keyFile, "cannot be created (" + errnoText() + ")"));
    const bool written = ::fchmod(fd, 0600) == 0 && ::write(fd, key.constData(), KeySize) == KeySize && ::fsync(fd) == 0;
    ::close(fd);
    // EEXIST means that another program put its key in place first, which is as good as success.
    const bool linked = written && (::link(tmp.constData(), QFile::encodeName(keyFile).constData()) == 0 || errno == EEXIST);
    // The text is taken before unlink(), which may change errno.
    const std::string err = errnoText();
    ::unlink(tmp.constData());
    if (!linked)
        throw std::runtime_error(keyFileError(keyFile, "cannot be created (" + err + ")"));
    // Reads the file back instead of returning the key made above, since the key in place may be
    // the other program's.
    return *readKey(keyFile);
}

// Holds the mutex over both reading and creating. readKey() and createKey() do not lock by
// themselves.
QByteArray keyForProtect(const QString& keyFile)
{
    QMutexLocker lock(&g_mutex);
    if (auto key = readKey(keyFile))
        return *key;
    return createKey(keyFile);
}

[[noreturn]] void cannotOpen(const QString& keyFile)
{
    throw std::runtime_error("The protected value cannot be opened: it is damaged or was stored with another key than "
                             + keyFile.toStdString());
}

QByteArray hmac(const QByteArray& key, const QByteArray& data)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.constData()),
              std::size_t(data.size()), out, &len))
        throw std::runtime_error("HMAC-SHA256 failed");
    return QByteArray(reinterpret_cast<const char*>(out), int(len));
}

// The key of a purpose: HMAC-SHA256 of its name under the machine's key, so
// that no check made for one purpose is good for another, nor tells the key.
// Kept per key file and purpose (read once, not at every call).
std::map<std::pair<QString, QString>, QByteArray> g_derived;

// With create false, a missing key file gives nullopt and is left missing.
std::optional<QByteArray> derivedKey(const QString& purpose, bool create)
{
    // Asked before locking, because keyFilePath() takes the same mutex, which is not recursive.
    const QString keyFile = keyFilePath();
    QMutexLocker lock(&g_mutex);
    const auto at = std::make_pair(keyFile, purpose);
    if (const auto it = g_derived.find(at); it != g_derived.end())
        return it->second;
    std::optional<QByteArray> key = readKey(keyFile);
    if (!key && !create)
        return std::nullopt;
    if (!key)
        key = createKey(keyFile);
    const QByteArray derived = hmac(*key, QByteArrayLiteral("memberdesk derived key: ") + purpose.toUtf8());
    g_derived[at] = derived;
    return derived;
}

} // namespace

QByteArray keyedCheck(const QString& purpose, const QByteArray& data)
{
    return hmac(*derivedKey(purpose, true), data);
}

// Answers false, without throwing, when the key file is missing, unreadable or damaged.
bool keyedCheckMatches(const QString& purpose, const QByteArray& data, const QByteArray& check)
{
    std::optional<QByteArray> key;
    try {
        key = derivedKey(purpose, false);
    } catch (const std::exception&) {
        return false;
    }
    if (!key)
        return false;
    const QByteArray expected = hmac(*key, data);
    // The sizes are compared first because CRYPTO_memcmp reads that many bytes from both sides.
    // Its running time does not depend on where they differ.
    return check.size() == expected.size() && CRYPTO_memcmp(check.constData(), expected.constData(), std::size_t(check.size())) == 0;
}

QString keyFilePath() { return keyFilePathFor(SettingsStore::machine().path()); }

// A path set with setKeyFilePath() wins for every store; setting an empty one returns to
// "<store>.key".
QString keyFilePathFor(const QString& storePath)
{
    {
        QMutexLocker lock(&g_mutex);
        if (!g_keyFile.isEmpty())
            return g_keyFile;
    }
    return storePath + QStringLiteral(".key");
}

void setKeyFilePath(const QString& path)
{
    QMutexLocker lock(&g_mutex);
    g_keyFile = path;
}

bool isProtected(const QString& stored) { return stored.startsWith(Marker); }

QString protect(const QString& clear) { return protect(clear, keyFilePath()); }

QString unprotect(const QString& stored) { return unprotect(stored, keyFilePath()); }

// Stores the marker and then, in Base64, the nonce, the ciphertext and the tag. A text of 5 bytes
// gives 12 + 5 + 16 = 33 bytes, which is 44 characters after the marker.
QString protect(const QString& clear, const QString& keyFile)
{
    const QByteArray key = keyForProtect(keyFile);
    const QByteArray plain = clear.toUtf8();
    QByteArray out(NonceSize + plain.size() + TagSize, '\0');
    auto* nonce = reinterpret_cast<unsigned char*>(out.data());
    auto* cipher = nonce + NonceSize;
    // Each call needs a fresh nonce, since GCM loses its protection when one is used twice with
    // the same key. Equal texts therefore give different results.
    if (RAND_bytes(nonce, NonceSize) != 1)
        throw std::runtime_error("No random bytes for a nonce");

    auto ctx = newCtx();
    int len = 0;
    int total = 0;
    // The order is fixed: cipher, nonce length, then key and nonce. The first failure skips the
    // remaining steps.
    bool ok = EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key.constData()), nonce)
            == 1
        && EVP_EncryptUpdate(ctx.get(), cipher, &len, reinterpret_cast<const unsigned char*>(plain.constData()),
                             int(plain.size()))
            == 1;
    total = len;
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), cipher + total, &len) == 1;
    total += len;
    // GCM does not pad, so the ciphertext is as long as the text and the tag goes right behind it.
    ok = ok && total == plain.size()
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagSize, cipher + total) == 1;
    if (!ok)
        throw std::runtime_error("Encryption failed");
    return Marker + QString::fromLatin1(out.toBase64());
}

// Text without the marker is returned unchanged, so values stored in clear stay readable.
QString unprotect(const QString& stored, const QString& keyFile)
{
    if (!isProtected(stored))
        return stored;
    // Strict decoding refuses a stray character, where the default would skip it.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(Marker.size()).trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    // 28 bytes, a nonce and a tag, are the least possible and stand for an empty text.
    if (!decoded || decoded.decoded.size() < NonceSize + TagSize)
        cannotOpen(keyFile);
    const QByteArray& data = decoded.decoded;
    const auto key = [&] {
        QMutexLocker lock(&g_mutex);
        return readKey(keyFile);
    }();
    if (!key)
        throw std::runtime_error(keyFileError(keyFile, "is missing, so the protected value cannot be opened"));

    const auto* nonce = reinterpret_cast<const unsigned char*>(data.constData());
    const auto* cipher = nonce + NonceSize;
    const int cipherLen = int(data.size()) - NonceSize - TagSize;
    QByteArray tag = data.right(TagSize);
    QByteArray plain(cipherLen, '\0');
    auto* out = reinterpret_cast<unsigned char*>(plain.data());

    auto ctx = newCtx();
    int len = 0;
    bool ok = EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceSize, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, reinterpret_cast<const unsigned char*>(key->constData()), nonce)
            == 1
        && EVP_DecryptUpdate(ctx.get(), out, &len, cipher, cipherLen) == 1;
    const int total = len;
    // The tag must be set before the final step, which compares it and fails if the nonce,
    // ciphertext or tag was changed or the key is another. The decrypted bytes are not used before
    // that.
    ok = ok && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagSize, tag.data()) == 1
        && EVP_DecryptFinal_ex(ctx.get(), out + total, &len) == 1;
    if (!ok)
        cannotOpen(keyFile);
    plain.truncate(total + len);
    return QString::fromUtf8(plain);
}

} // namespace ProtectedValue
