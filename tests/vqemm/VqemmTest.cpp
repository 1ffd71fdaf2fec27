/*
 * Checks the stored form of a password: what EncrypKeydll produces, which texts IsKeydllHash
 * accepts and when VerifyKeydll lets a password in. The tests start from a freshly made value and
 * then alter either the password or the stored text, expecting a refusal for each change.
 */
#include "vqemm.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

struct PasswordCase {
    const char* name;
    QString password;
};

// The name shows up in the failure trace. The entries cover no text at all, characters outside
// ASCII, quotes and a tab, and a length of 200.
const PasswordCase Passwords[] = {
    {"plain", QStringLiteral("secret1")},
    {"empty", QString()},
    {"chinese", QStringLiteral("收银员密码")},
    {"apostrophes", QStringLiteral("it's o'clock'; --")},
    {"mixed", QStringLiteral("Ab 1\t中'\"$")},
    {"long", QString(200, QLatin1Char('x'))},
};

} // namespace

TEST(Vqemm, RoundTripAndNearMissesForEveryKindOfPassword)
{
    for (const auto& c : Passwords) {
        SCOPED_TRACE(c.name);
        const QString stored = EncrypKeydll(c.password);
        // The limit holds for the 200-character password too, so the stored length must not grow
        // with the input.
        EXPECT_LE(stored.size(), 50);
        EXPECT_TRUE(IsKeydllHash(stored)) << stored.toStdString();
        EXPECT_TRUE(VerifyKeydll(c.password, stored));
        EXPECT_FALSE(VerifyKeydll(c.password + QLatin1Char('x'), stored));
        // A trailing space has to count, so the password may not be trimmed before the comparison.
        EXPECT_FALSE(VerifyKeydll(c.password + QLatin1Char(' '), stored));
        // For the empty password both tries below would be the password itself, as chopping an
        // empty text leaves it empty, and they would rightly verify.
        if (!c.password.isEmpty()) {
            EXPECT_FALSE(VerifyKeydll(QString(), stored));
            EXPECT_FALSE(VerifyKeydll(c.password.chopped(1), stored));
        }
    }
}

TEST(Vqemm, ComparisonIsCaseSensitive)
{
    const QString stored = EncrypKeydll(QStringLiteral("Secret"));
    EXPECT_TRUE(VerifyKeydll(QStringLiteral("Secret"), stored));
    EXPECT_FALSE(VerifyKeydll(QStringLiteral("secret"), stored));
    EXPECT_FALSE(VerifyKeydll(QStringLiteral("SECRET"), stored));
}

TEST(Vqemm, SamePasswordHashesDifferentlyEachTime)
{
    const QString a = EncrypKeydll(QStringLiteral("1234"));
    const QString b = EncrypKeydll(QStringLiteral("1234"));
    // Equal passwords must not be recognisable by equal stored texts. Since both still verify,
    // whatever differs has to travel inside the stored form.
    EXPECT_NE(a, b);
    EXPECT_TRUE(VerifyKeydll(QStringLiteral("1234"), a));
    EXPECT_TRUE(VerifyKeydll(QStringLiteral("1234"), b));
}

TEST(Vqemm, StoredFormIsPlainAsciiWithTheIterationCount)
{
    // The password is Chinese so that any part of it copied into the result would break the ASCII
    // check below.
    const QString stored = EncrypKeydll(QStringLiteral("收银"));
    EXPECT_TRUE(stored.startsWith(QStringLiteral("p2$%1$").arg(KeydllIterations()))) << stored.toStdString();
    // isLetterOrNumber() also accepts Chinese characters, hence the extra limit of 128.
    for (QChar ch : stored)
        EXPECT_TRUE((ch.isLetterOrNumber() && ch.unicode() < 128) || ch == '+' || ch == '/' || ch == '$');
}

TEST(Vqemm, ValuesNotInOurFormNeverVerify)
{
    const QString good = EncrypKeydll(QStringLiteral("pw"));
    // Gives four fields: the mark p2, the round count and two more. The entries below reuse the
    // good fields and spoil one thing at a time, such as a zero in front of the count or a fifth
    // field.
    const QStringList parts = good.split('$');
    // A value stored in clear must not let the same clear text in.
    const QString bad[] = {
        QString(),
        QStringLiteral("pw"),
        QStringLiteral("1A2B3C4D"),
        QStringLiteral("p2$"),
        QStringLiteral("p2$$$"),
        good.toUpper(),
        good + QLatin1Char('A'),
        good.chopped(1),
        good + QLatin1Char('='),
        QStringLiteral("p3$") + parts[1] + '$' + parts[2] + '$' + parts[3],
        QStringLiteral("p2$0") + parts[1] + '$' + parts[2] + '$' + parts[3],
        QStringLiteral("p2$1$") + parts[2] + '$' + parts[3],            // too few rounds
        QStringLiteral("p2$999999999$") + parts[2] + '$' + parts[3],    // too many rounds
        QStringLiteral("p2$-60000$") + parts[2] + '$' + parts[3],
        parts[0] + '$' + parts[1] + '$' + parts[2] + QStringLiteral("$!!!!!!!!!!!!!!!!!!!!!!!!"),
        parts[0] + '$' + parts[1] + '$' + parts[2] + '$' + parts[3] + QStringLiteral("$x"),
    };
    for (const QString& stored : bad) {
        SCOPED_TRACE(stored.toStdString());
        EXPECT_FALSE(IsKeydllHash(stored));
        EXPECT_FALSE(VerifyKeydll(QStringLiteral("pw"), stored));
        // The stored text itself is tried as the password, which would succeed if the two were
        // simply compared.
        EXPECT_FALSE(VerifyKeydll(stored, stored));
    }
    EXPECT_FALSE(VerifyKeydll(QString(), QString()));
}

TEST(Vqemm, AKeyChangedInOneCharacterFails)
{
    const QString good = EncrypKeydll(QStringLiteral("pw"));
    QString tampered = good;
    // Index of the last character but one, 48 in a text of 50.
    const int last = tampered.size() - 2;
    // Swapping to B where an A already stands makes sure that the text really changes.
    tampered[last] = tampered[last] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    // The altered text must still pass as well formed, so that the refusal comes from comparing
    // the key and not from the shape check.
    EXPECT_TRUE(IsKeydllHash(tampered));
    EXPECT_FALSE(VerifyKeydll(QStringLiteral("pw"), tampered));
}
