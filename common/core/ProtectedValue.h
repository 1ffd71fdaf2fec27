#pragma once
// Passwords a program stores and must give back in clear (QXFBPWD,
// ServerFBPWD, the address-service passwords): AES-256-GCM with a
// per-machine key file readable only by its owner, stored as
// "enc1:" + base64(nonce | ciphertext | tag). A value without the marker was
// stored earlier in clear and is read as it is.
#include <QByteArray>
#include <QString>

namespace ProtectedValue {

// Key file next to the machine's settings store: "<store path>.key" (created
// on first protect, mode 0600), following MEMBER_REGISTRY at each call.
QString keyFilePath();
// The key file used for values of the store at storePath: the one set with
// setKeyFilePath, else "<storePath>.key".
QString keyFilePathFor(const QString& storePath);
// Fixes the key file (tests); an empty path goes back to the default.
void setKeyFilePath(const QString& path);

QString protect(const QString& clear);
// Clear values (no marker) come back unchanged; a marked value that cannot be
// opened (other machine's key, damaged) throws std::runtime_error.
QString unprotect(const QString& stored);
bool isProtected(const QString& stored);

// The same with a given key file.
QString protect(const QString& clear, const QString& keyFile);
QString unprotect(const QString& stored, const QString& keyFile);

// A keyed check (HMAC-SHA256, 32 bytes) of `data` under a key of its own for
// `purpose`, derived from the machine's key file (created when missing, as by
// protect): whoever edits the data without the key cannot make it match.
QByteArray keyedCheck(const QString& purpose, const QByteArray& data);
// The check matches (compared in constant time); false when the key file is
// missing or cannot be read.
bool keyedCheckMatches(const QString& purpose, const QByteArray& data, const QByteArray& check);

} // namespace ProtectedValue
