/*
 * Turns passwords into self-describing text hashes and checks typed passwords against them. A new
 * hash draws a fresh salt, derives a key from it and joins scheme, count, salt and key with '$'.
 * Checking goes the other way: the strict parser takes the text apart first, and only a
 * well-formed value reaches the costly derivation, which runs with the salt and count found in the
 * text. The functions share only constants, so calls need no order.
 */
#include "vqemm.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>
#include <stdexcept>

namespace {

const QString Scheme = QStringLiteral("p2");
// Applies to new hashes only; a check uses the count stored in the text. It must stay within the
// two limits below, or the parser would refuse each newly made hash.
constexpr int Iterations = 60000;
// Stored values with a count outside this range are refused rather than
// run: a damaged or hostile value must not make a login spin for minutes.
constexpr int MinIterations = 1000;
constexpr int MaxIterations = 2000000;
// Both sizes are part of the stored form: the parser demands these exact lengths, so changing
// either makes it refuse the values already stored.
constexpr int SaltBytes = 8;
constexpr int KeyBytes = 18;

constexpr auto Base64Options = QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals;

struct ParsedHash {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

QByteArray derive(const QString& clear, const QByteArray& salt, int iterations)
{
    const QByteArray password = clear.toUtf8();
    QByteArray key(KeyBytes, Qt::Uninitialized);
    if (PKCS5_PBKDF2_HMAC(password.constData(), password.size(),
                          reinterpret_cast<const unsigned char*>(salt.constData()), salt.size(),
                          iterations, EVP_sha256(), key.size(),
                          reinterpret_cast<unsigned char*>(key.data())) != 1)
        throw std::runtime_error("PBKDF2 failed");
    return key;
}

QByteArray randomSalt()
{
    QByteArray salt(SaltBytes, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), salt.size()) != 1)
        throw std::runtime_error("no random bytes for a password salt");
    return salt;
}

std::optional<int> parseIterations(const QString& text)
{
    // At most nine digits keep toInt within int, and refusing a leading zero leaves one spelling
    // per count.
    if (text.isEmpty() || text.size() > 9 || text.startsWith(QLatin1Char('0')))
        return std::nullopt;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    const int n = text.toInt();
    if (n < MinIterations || n > MaxIterations)
        return std::nullopt;
    return n;
}

// Strict base64 of exactly `bytes` bytes: anything Qt would silently skip or
// accept in another spelling is refused, so one hash has one text.
std::optional<QByteArray> parseBase64(const QString& text, int bytes)
{
    const QByteArray ascii = text.toLatin1();
    // Length without padding: 8 bytes give 34 / 3 = 11 characters, 18 bytes give 74 / 3 = 24.
    if (ascii.size() != (bytes * 4 + 2) / 3)
        return std::nullopt;
    auto decoded = QByteArray::fromBase64Encoding(ascii, Base64Options | QByteArray::AbortOnBase64DecodingErrors);
    // Eleven characters carry 66 bits for a 64-bit salt; encoding again refuses a text whose two
    // spare bits are not zero.
    if (!decoded || decoded.decoded.size() != bytes || decoded.decoded.toBase64(Base64Options) != ascii)
        return std::nullopt;
    return decoded.decoded;
}

std::optional<ParsedHash> parse(const QString& stored)
{
    if (stored.size() > 50)
        return std::nullopt;
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != Scheme)
        return std::nullopt;
    const auto iterations = parseIterations(parts[1]);
    const auto salt = parseBase64(parts[2], SaltBytes);
    const auto key = parseBase64(parts[3], KeyBytes);
    if (!iterations || !salt || !key)
        return std::nullopt;
    return ParsedHash{*iterations, *salt, *key};
}

} // namespace

QString EncrypKeydll(const QString& clear)
{
    const QByteArray salt = randomSalt();
    const QByteArray key = derive(clear, salt, Iterations);
    return Scheme + QLatin1Char('$') + QString::number(Iterations) + QLatin1Char('$')
        + QString::fromLatin1(salt.toBase64(Base64Options)) + QLatin1Char('$')
        + QString::fromLatin1(key.toBase64(Base64Options));
}

bool VerifyKeydll(const QString& clear, const QString& stored)
{
    const auto parsed = parse(stored);
    if (!parsed)
        return false;
    const QByteArray key = derive(clear, parsed->salt, parsed->iterations);
    // Both keys hold KeyBytes bytes here, as derive and the parser ensure, so the fixed length
    // overruns neither.
    return CRYPTO_memcmp(key.constData(), parsed->key.constData(), KeyBytes) == 0;
}

bool IsKeydllHash(const QString& stored)
{
    return parse(stored).has_value();
}

int KeydllIterations()
{
    return Iterations;
}
