/*
 * Turns a text and a phone number into the SMS-SUBMIT units a modem takes in PDU mode.
 * encodeSubmit() tries the 7-bit alphabet first and falls back to UCS-2, splits a text too long
 * for one message, and has makePart() put the service-centre block, address and user data
 * together. Nothing is kept between calls, and unusable input ends in std::invalid_argument before
 * any part is returned.
 */
#include "SmsPdu.h"

#include <stdexcept>

namespace SmsPdu {

namespace {

// GSM 03.38 default alphabet; index = septet value. 0x1B is the escape.
const char16_t BasicTable[128] = {
    u'@', u'£', u'$', u'¥', u'è', u'é', u'ù', u'ì', u'ò', u'Ç', u'\n', u'Ø', u'ø', u'\r', u'Å', u'å',
    u'Δ', u'_', u'Φ', u'Γ', u'Λ', u'Ω', u'Π', u'Ψ', u'Σ', u'Θ', u'Ξ', 0xFFFF, u'Æ', u'æ', u'ß', u'É',
    u' ', u'!', u'"', u'#', u'¤', u'%', u'&', u'\'', u'(', u')', u'*', u'+', u',', u'-', u'.', u'/',
    u'0', u'1', u'2', u'3', u'4', u'5', u'6', u'7', u'8', u'9', u':', u';', u'<', u'=', u'>', u'?',
    u'¡', u'A', u'B', u'C', u'D', u'E', u'F', u'G', u'H', u'I', u'J', u'K', u'L', u'M', u'N', u'O',
    u'P', u'Q', u'R', u'S', u'T', u'U', u'V', u'W', u'X', u'Y', u'Z', u'Ä', u'Ö', u'Ñ', u'Ü', u'§',
    u'¿', u'a', u'b', u'c', u'd', u'e', u'f', u'g', u'h', u'i', u'j', u'k', u'l', u'm', u'n', u'o',
    u'p', u'q', u'r', u's', u't', u'u', u'v', u'w', u'x', u'y', u'z', u'ä', u'ö', u'ñ', u'ü', u'à',
};

// A character sent as the escape plus this code, so it costs two septets: '€' becomes 0x1B 0x65.
struct Extension {
    char16_t ch;
    char code;
};
const Extension ExtensionTable[] = {
    {u'\f', 0x0A}, {u'^', 0x14}, {u'{', 0x28}, {u'}', 0x29}, {u'\\', 0x2F},
    {u'[', 0x3C}, {u'~', 0x3D}, {u']', 0x3E}, {u'|', 0x40}, {u'€', 0x65},
};

// All four limits come from the 140 octets of user data: 160 x 7 bits, or 70 x 2 octets; with the
// header, 7 + 153 septets, or 6 + 67 x 2 octets.
constexpr int Gsm7Single = 160;
constexpr int Gsm7PerPart = 153;   // 7 septets go to the concatenation header
constexpr int Ucs2Single = 70;
constexpr int Ucs2PerPart = 67;    // 6 octets of header

// Swaps the digits of each pair and fills an odd end with F: "12345" gives 21 43 F5. Expects
// digits only, as digitsOf() returns them.
QByteArray semiOctets(const QString& digits)
{
    QByteArray out;
    for (int i = 0; i < digits.size(); i += 2) {
        const int lo = digits.at(i).unicode() - '0';
        const int hi = i + 1 < digits.size() ? digits.at(i + 1).unicode() - '0' : 0xF;
        out.append(char((hi << 4) | lo));
    }
    return out;
}

QString digitsOf(const QString& number, bool* international)
{
    QString n = number.trimmed();
    *international = n.startsWith(QLatin1Char('+'));
    if (*international)
        n.remove(0, 1);
    if (n.isEmpty())
        throw std::invalid_argument("empty phone number");
    for (QChar c : n)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            throw std::invalid_argument("phone number holds a character that is not a digit");
    if (n.size() > 20)
        throw std::invalid_argument("phone number too long");
    return n;
}

// Splits the septets of a text into parts of at most `limit` septets without
// separating an escape from the code it introduces.
QList<QByteArray> splitSeptets(const QByteArray& septets, int limit)
{
    // If septet 153 is an escape, the part ends at 152 and the pair opens the next one. No
    // extension code is 0x1B itself, so a 0x1B at the end is an escape.
    QList<QByteArray> parts;
    int start = 0;
    while (start < septets.size()) {
        int end = std::min<int>(start + limit, septets.size());
        if (end < septets.size() && end > start && septets.at(end - 1) == 0x1B)
            --end;
        parts << septets.mid(start, end - start);
        start = end;
    }
    return parts;
}

QList<QString> splitUtf16(const QString& text, int limit)
{
    // A surrogate pair stays whole: one starting at the 67th unit moves to the next part, leaving
    // 66 here.
    QList<QString> parts;
    int start = 0;
    while (start < text.size()) {
        int end = std::min<int>(start + limit, text.size());
        if (end < text.size() && text.at(end - 1).isHighSurrogate())
            --end;
        parts << text.mid(start, end - start);
        start = end;
    }
    return parts;
}

QByteArray ucs2(const QString& text)
{
    QByteArray out;
    for (QChar c : text) {
        out.append(char(c.unicode() >> 8));
        out.append(char(c.unicode() & 0xFF));
    }
    return out;
}

// udl counts septets for Gsm7 but octets for Ucs2. The length returned leaves out the
// service-centre block, as AT+CMGS expects.
Part makePart(const QByteArray& smscBlock, const QByteArray& address, Coding coding, int udl,
              const QByteArray& userData, bool hasHeader)
{
    QByteArray tpdu;
    // SMS-SUBMIT, relative validity period; UDHI when a header leads the data.
    tpdu.append(char(0x11 | (hasHeader ? 0x40 : 0x00)));
    tpdu.append(char(0x00));   // message reference: the modem sets it
    tpdu.append(address);
    tpdu.append(char(0x00));   // protocol identifier
    tpdu.append(char(coding == Coding::Gsm7 ? 0x00 : 0x08));
    // For values from 168 to 196 the period is the value less 166, in days: 170 - 166 = 4.
    tpdu.append(char(0xAA));   // validity: 4 days
    tpdu.append(char(udl));
    tpdu.append(userData);
    return Part{smscBlock + tpdu, int(tpdu.size())};
}

// total and seq take one octet each, so the caller keeps total within 255; seq starts at 1.
QByteArray concatHeader(quint8 reference, int total, int seq)
{
    QByteArray h;
    h.append(char(0x05));   // header length
    h.append(char(0x00));   // concatenated message, 8-bit reference
    h.append(char(0x03));
    h.append(char(reference));
    h.append(char(total));
    h.append(char(seq));
    return h;
}

} // namespace

// One character outside both tables, such as 'ç', gives nullopt and puts the whole text in UCS-2,
// cutting a single message from 160 septets to 70 units.
std::optional<QByteArray> toGsm7(const QString& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        bool found = false;
        for (int i = 0; i < 128; ++i) {
            if (BasicTable[i] == c) {
                out.append(char(i));
                found = true;
                break;
            }
        }
        if (found)
            continue;
        for (const Extension& e : ExtensionTable) {
            if (e.ch == c) {
                out.append(char(0x1B));
                out.append(e.code);
                found = true;
                break;
            }
        }
        if (!found)
            return std::nullopt;
    }
    return out;
}

Coding codingFor(const QString& text)
{
    return toGsm7(text) ? Coding::Gsm7 : Coding::Ucs2;
}

// Each septet goes in above the bits already used, low bits first: 'h' 'e' (68 65) gives E8 32.
// fillBits leaves that many zero bits in front.
QByteArray packSeptets(const QByteArray& septets, int fillBits)
{
    const int bits = fillBits + 7 * int(septets.size());
    QByteArray out((bits + 7) / 8, '\0');
    int pos = fillBits;
    for (char s : septets) {
        const unsigned v = unsigned(quint8(s)) & 0x7F;
        const int byte = pos / 8, shift = pos % 8;
        out[byte] = char(quint8(out.at(byte)) | quint8(v << shift));
        // At shift 0 or 1 the septet ends within this byte, and the next one may lie past the end
        // of the array.
        if (shift > 1)
            out[byte + 1] = char(quint8(out.at(byte + 1)) | quint8(v >> (8 - shift)));
        pos += 7;
    }
    return out;
}

// The length octet counts digits, not octets: "+12345" gives 05 91 21 43 F5.
QByteArray encodeAddress(const QString& number)
{
    bool international = false;
    const QString digits = digitsOf(number, &international);
    QByteArray out;
    out.append(char(digits.size()));
    out.append(char(international ? 0x91 : 0x81));
    out.append(semiOctets(digits));
    return out;
}

// Here the length counts octets, the type included: "+12345" gives 04 91 21 43 F5. A blank number
// gives a single 0, which lets the modem use the centre it has stored.
QByteArray encodeSmsc(const QString& smsc)
{
    if (smsc.trimmed().isEmpty())
        return QByteArray(1, '\0');
    bool international = false;
    const QString digits = digitsOf(smsc, &international);
    // A number with China's country code counts as international even without the plus.
    if (digits.startsWith(QLatin1String("86")) && digits.size() >= 13)
        international = true;
    const QByteArray sem = semiOctets(digits);
    QByteArray out;
    out.append(char(1 + sem.size()));
    out.append(char(international ? 0x91 : 0x81));
    out.append(sem);
    return out;
}

// Must use the limits and splits of encodeSubmit(), since its caller decides by it whether a
// reference is needed. 161 plain letters make 2 parts, 153 + 8.
int partCount(const QString& text)
{
    if (const std::optional<QByteArray> septets = toGsm7(text))
        return septets->size() <= Gsm7Single ? 1 : int(splitSeptets(*septets, Gsm7PerPart).size());
    return text.size() <= Ucs2Single ? 1 : int(splitUtf16(text, Ucs2PerPart).size());
}

QList<Part> encodeSubmit(const QString& smsc, const QString& phone, const QString& text, quint8 reference)
{
    if (text.isEmpty())
        throw std::invalid_argument("empty message text");
    const QByteArray smscBlock = encodeSmsc(smsc);
    const QByteArray address = encodeAddress(phone);
    QList<Part> parts;
    if (const std::optional<QByteArray> septets = toGsm7(text)) {
        if (septets->size() <= Gsm7Single) {
            parts << makePart(smscBlock, address, Coding::Gsm7, int(septets->size()), packSeptets(*septets), false);
            return parts;
        }
        const QList<QByteArray> chunks = splitSeptets(*septets, Gsm7PerPart);
        // The header numbers the parts in one octet.
        if (chunks.size() > 255)
            throw std::invalid_argument("message text too long");
        for (int i = 0; i < chunks.size(); ++i) {
            // 6 header octets = 48 bits; the text starts at the next septet boundary (49).
            QByteArray ud = concatHeader(reference, int(chunks.size()), i + 1);
            // One fill bit takes the 48 header bits to 49, or 7 septets, hence the 7 in the length
            // below. A full part is 49 + 153 x 7 = 1120 bits, exactly 140 octets.
            QByteArray body = packSeptets(chunks.at(i), 1);
            ud.append(body);
            parts << makePart(smscBlock, address, Coding::Gsm7, 7 + int(chunks.at(i).size()), ud, true);
        }
        return parts;
    }
    if (text.size() <= Ucs2Single) {
        const QByteArray ud = ucs2(text);
        parts << makePart(smscBlock, address, Coding::Ucs2, int(ud.size()), ud, false);
        return parts;
    }
    const QList<QString> chunks = splitUtf16(text, Ucs2PerPart);
    if (chunks.size() > 255)
        throw std::invalid_argument("message text too long");
    for (int i = 0; i < chunks.size(); ++i) {
        QByteArray ud = concatHeader(reference, int(chunks.size()), i + 1);
        ud.append(ucs2(chunks.at(i)));
        parts << makePart(smscBlock, address, Coding::Ucs2, int(ud.size()), ud, true);
    }
    return parts;
}

} // namespace SmsPdu
