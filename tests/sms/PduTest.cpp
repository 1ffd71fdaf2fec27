// SMS-SUBMIT PDUs against vectors worked out by hand from the GSM 03.40 /
// 03.38 layouts, and long texts split into parts that decode back whole.
#include "SmsPdu.h"

#include <gtest/gtest.h>

using namespace SmsPdu;

namespace {

// Septets unpacked from octets, starting at bit `fill`.
QByteArray unpack(const QByteArray& octets, int count, int fill)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        // Septets lie end to end, lowest bit first, so number i starts 7 * i bits after the fill.
        const int bit = fill + 7 * i;
        unsigned v = quint8(octets.at(bit / 8)) >> (bit % 8);
        // At offset 0 or 1 the septet fits in one octet, and reading the next could run past the
        // end. Otherwise its upper bits come from there: for E8 32, septet 1 starts at bit 7, so
        // E8 gives 1 and 32 shifted left by 1 gives 64, together 65, the letter e.
        if (bit % 8 > 1)
            v |= unsigned(quint8(octets.at(bit / 8 + 1))) << (8 - bit % 8);
        out.append(char(v & 0x7F));
    }
    return out;
}

} // namespace

TEST(Pdu, SingleMessagesMatchHandWorkedVectors)
{
    struct Case {
        const char* smsc;
        const char* phone;
        QString text;
        const char* hex;
        int length;
    };
    const Case cases[] = {
        // SMSC +8613800100500; SUBMIT with VP, MR 0, 11 digits national, PID 0,
        // DCS 0, VP AA, 10 septets "hellohello".
        {"+8613800100500", "13800138000", QStringLiteral("hellohello"),
         "0891683108100005F011000B813108108300F00000AA0AE8329BFD4697D9EC37", 23},
        // The SIM's centre, UCS2 "你好" = 4F60 597D.
        {"", "13800138000", QStringLiteral("你好"), "0011000B813108108300F00008AA044F60597D", 18},
        // International number with '+', 12 digits.
        {"", "+8613912345678", QStringLiteral("A"), "0011000D91683119325476F80000AA0141", 16},
    };
    for (const Case& c : cases) {
        // The reference 7 must leave no trace, as a single message has no header to carry it.
        const QList<Part> parts = encodeSubmit(QString::fromLatin1(c.smsc), QString::fromLatin1(c.phone), c.text, 7);
        ASSERT_EQ(parts.size(), 1) << c.hex;
        EXPECT_EQ(parts.first().hex(), QString::fromLatin1(c.hex));
        // The length leaves out the centre's octets: in the first case 32 octets in all, less 9,
        // gives 23.
        EXPECT_EQ(parts.first().tpduLength, c.length) << c.hex;
    }
}

TEST(Pdu, CodingFollowsTheDefaultAlphabetAndItsExtension)
{
    EXPECT_EQ(codingFor(QStringLiteral("Price: 5€ [ok]")), Coding::Gsm7);
    // Extension characters take two septets, the escape 1B and a code, so they count double
    // towards the limits.
    EXPECT_EQ(toGsm7(QStringLiteral("€"))->toHex(), QByteArray("1b65"));
    // One character outside the alphabet moves the whole text to UCS2, the Latin letters included.
    EXPECT_EQ(codingFor(QStringLiteral("会员 ok")), Coding::Ucs2);
    EXPECT_EQ(codingFor(QStringLiteral("`")), Coding::Ucs2);   // no place in the default alphabet
}

TEST(Pdu, LongTextsBecomePartsThatDecodeBackWhole)
{
    struct Case {
        QString text;
        int parts;
    };
    QString chinese;
    for (int i = 0; i < 100; ++i)
        chinese += QChar(0x4E00 + i);
    QString latin;
    for (int i = 0; i < 200; ++i)
        latin += QChar('a' + i % 26);
    // 152 + 2 + 10 = 164 septets need two parts. A part holds 153, so the cut would fall between
    // the escape and the code of the euro sign.
    QString euroAtCut = QString(152, QLatin1Char('x')) + QStringLiteral("€") + QString(10, QLatin1Char('y'));
    // 70 and 71 sit on either side of the UCS2 limit for one message, and 160 is the most that
    // fits in the default alphabet.
    const Case cases[] = {{chinese, 2}, {latin, 2}, {euroAtCut, 2}, {QString(70, QChar(0x4E2D)), 1},
                          {QString(71, QChar(0x4E2D)), 2}, {QString(160, QLatin1Char('z')), 1}};
    for (const Case& c : cases) {
        const QList<Part> parts = encodeSubmit(QString(), QStringLiteral("13800138000"), c.text, 42);
        ASSERT_EQ(parts.size(), c.parts);
        const bool ucs2 = codingFor(c.text) == Coding::Ucs2;
        QByteArray septets;
        QString decoded;
        for (int i = 0; i < parts.size(); ++i) {
            const QByteArray pdu = parts.at(i).pdu;
            // SMSC "00", first octet, MR, address (2 + 6), PID, DCS, VP, UDL.
            const int udlAt = 1 + 1 + 1 + 8 + 3;
            // 11 and 51 differ in bit 40, which announces a header at the start of the user data.
            const quint8 first = quint8(pdu.at(1));
            const int udl = quint8(pdu.at(udlAt));
            QByteArray ud = pdu.mid(udlAt + 1);
            // Taking off one octet is right only because the centre is empty here and written as a
            // single 00.
            EXPECT_EQ(pdu.size() - 1, parts.at(i).tpduLength);
            if (c.parts == 1) {
                EXPECT_EQ(first, 0x11);
                if (ucs2)
                    for (int k = 0; k + 1 < ud.size(); k += 2)
                        decoded += QChar(char16_t((quint8(ud.at(k)) << 8) | quint8(ud.at(k + 1))));
                else
                    septets += unpack(ud, udl, 0);
                continue;
            }
            EXPECT_EQ(first, 0x51);
            EXPECT_EQ(ud.left(6).toHex(), QByteArray("050003") + QByteArray("2a") + QByteArray::number(c.parts, 16).rightJustified(2, '0')
                                              + QByteArray::number(i + 1, 16).rightJustified(2, '0'));
            if (ucs2) {
                // The length counts octets in UCS2: 140 less the 6 of the header leaves 134, or 67
                // characters.
                EXPECT_LE(udl - 6, 134);
                for (int k = 6; k + 1 < ud.size(); k += 2)
                    decoded += QChar(char16_t((quint8(ud.at(k)) << 8) | quint8(ud.at(k + 1))));
            } else {
                EXPECT_LE(udl, 160);
                // Here the length counts septets. The header's 48 bits plus 1 fill bit make 49,
                // exactly 7 septets, hence the 7 taken off and the start at bit 1.
                septets += unpack(ud.mid(6), udl - 7, 1);
            }
        }
        if (!ucs2)
            EXPECT_EQ(septets, *toGsm7(c.text));
        else
            EXPECT_EQ(decoded, c.text);
    }
}

TEST(Pdu, RefusesNumbersThatAreNotDigitsAndEmptyTexts)
{
    // A lone "+" has no digits behind it and is refused like an empty number.
    for (const char* bad : {"", "138-0013-8000", "abc", "+"})
        EXPECT_THROW(encodeSubmit(QString(), QString::fromLatin1(bad), QStringLiteral("x"), 1), std::invalid_argument) << bad;
    EXPECT_THROW(encodeSubmit(QString(), QStringLiteral("13800138000"), QString(), 1), std::invalid_argument);
}
