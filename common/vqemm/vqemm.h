#pragma once
// Password hashing for operator passwords (B_User.U_PWD) and card passwords
// (P_VIP.VIPPWD).
//
// The stored form is a salted one-way hash, not a cipher: there is no way to
// get a password back from it. Where the programs used to decipher a stored
// value and compare it with the typed text, they call VerifyKeydll instead.
//
// Stored form (45 characters with the current iteration count, never over 50):
//     p2$<iterations>$<salt>$<key>
//   p2          PBKDF2-HMAC-SHA256
//   iterations  decimal, no leading zeros (kept in the text so it can be
//               raised later without breaking stored values)
//   salt        8 random bytes, standard base64 without padding (11 chars)
//   key         18 derived bytes, standard base64 without padding (24 chars)
// The password enters the hash as UTF-8. The text holds only ASCII letters,
// digits, '+', '/' and '$', so it survives any text column unchanged.
#include <QString>

// Hash of `clear` with a fresh random salt: two calls with the same password
// give different texts. Throws std::runtime_error when the system's random
// source fails (never returns a weak hash).
QString EncrypKeydll(const QString& clear);

// True when `clear` is the password `stored` was made from: exact and
// case-sensitive, compared in constant time. A stored value that is not in
// the form above (empty, legacy clear text, damaged) gives false; it is never
// compared with the typed text. Callers that treat an empty stored value as
// "no password" (a card without password) test for that themselves.
// About 20 ms per call with the current count. Throws std::runtime_error only
// when the crypto library itself fails.
bool VerifyKeydll(const QString& clear, const QString& stored);

// True when `stored` is in the form above (says nothing about which password).
bool IsKeydllHash(const QString& stored);

// Iterations used by EncrypKeydll for new hashes.
int KeydllIterations();
