#pragma once
// SMS-SUBMIT PDUs as a GSM modem takes them in PDU mode (AT+CMGF=0): the
// text in the GSM 7-bit default alphabet when every character has a place
// in it (with its extension table), otherwise in UCS2; a text too long for
// one message becomes concatenated parts (8-bit reference header), split
// so that no escape pair or surrogate pair is cut.
#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

namespace SmsPdu {

enum class Coding { Gsm7, Ucs2 };

struct Part {
    QByteArray pdu;   // SMSC block + TPDU, binary
    int tpduLength;   // the length AT+CMGS asks for (octets after the SMSC block)
    QString hex() const { return QString::fromLatin1(pdu.toHex().toUpper()); }
};

// The septets of text in the default alphabet (an extension character is
// two: escape and its code); nullopt when a character has no place there.
std::optional<QByteArray> toGsm7(const QString& text);
Coding codingFor(const QString& text);

// Septets packed into octets, the first septet starting at bit `fillBits`.
QByteArray packSeptets(const QByteArray& septets, int fillBits = 0);

// Address field: length in digits, type of number (0x91 international for a
// leading '+', else 0x81), digits in swapped semi-octets. Throws
// std::invalid_argument for an empty number or one with other characters
// than digits (after an optional leading '+').
QByteArray encodeAddress(const QString& number);
// The SMSC block: "00" (the SIM's centre) when empty, else its length in
// octets, type and digits. A centre written with a leading "86" is
// international as well, as Chinese centres are usually written.
QByteArray encodeSmsc(const QString& smsc);

// How many parts encodeSubmit makes of the text (1 for an empty text).
int partCount(const QString& text);

// Whole message: one part, or several sharing `reference`. Throws
// std::invalid_argument for a bad number or an empty text.
QList<Part> encodeSubmit(const QString& smsc, const QString& phone, const QString& text, quint8 reference);

} // namespace SmsPdu
