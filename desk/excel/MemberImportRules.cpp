/*
 * Checks and adjusts rows bound for the member table before they are written. One object serves an
 * import: the constructor loads the swipe codes already in use, check tests a row against them and
 * rewrites values to the stored form, and accept adds the row's code once it has been written.
 * That order lets a later row of the same file be refused for repeating an earlier one's code.
 */
#include "MemberImportRules.h"

#include "ClientDataSet.h"
#include "members/CardValues.h"
#include "members/MemberPhoto.h"

namespace {

const QString Discount = QStringLiteral("Discount");
const QString SwipeCode = QStringLiteral("P_Code");
const QString Photo = QStringLiteral("VIPImage");
const QString CardNo = QStringLiteral("P_VIP");

// Swipe codes compare as the account set compares text: case ignored.
QString codeKey(const QString& code) { return code.trimmed().toCaseFolded(); }

int indexOf(const QStringList& fields, const QString& field)
{
    for (int i = 0; i < fields.size(); ++i)
        if (fields[i].compare(field, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString text(const std::optional<Value>& v) { return v ? v->toString().trimmed() : QString(); }

} // namespace

bool MemberImportRules::appliesTo(const QString& table)
{
    return table.compare(QStringLiteral("P_VIP"), Qt::CaseInsensitive) == 0;
}

MemberImportRules::MemberImportRules(RemoteConnection& connection)
{
    ClientDataSet codes(connection, QStringLiteral("DPSQL"));
    codes.open(QStringLiteral("select P_Code from P_VIP where P_Code is not null and P_Code<>''"));
    for (int r = 0; r < codes.recordCount(); ++r)
        m_swipeCodes.insert(codeKey(codes.valueAt(r, 0).toString()));
}

QString MemberImportRules::check(const QStringList& fields, std::vector<std::optional<Value>>& values,
                                 std::vector<std::pair<QString, Value>>& extra) const
{
    const int discount = indexOf(fields, Discount);
    // ParseDiscount has three outcomes: a factor replaces the cell, an empty one clears it,
    // anything else refuses the row.
    if (discount >= 0 && values[std::size_t(discount)]) {
        const CardValues::Factor f = CardValues::ParseDiscount(*values[std::size_t(discount)]);
        if (!f.value && !f.empty)
            return QStringLiteral("折扣“%1”不在0到1之间").arg(text(values[std::size_t(discount)]));
        if (f.value)
            values[std::size_t(discount)].emplace(*f.value);
        else
            values[std::size_t(discount)].reset();
    }
    // The default goes into extra because values has no place for it when the column is missing.
    if (discount < 0 || !values[std::size_t(discount)])
        extra.emplace_back(Discount, Value(CardValues::NewCardDiscount));

    const int photo = indexOf(fields, Photo);
    if (photo >= 0 && !text(values[std::size_t(photo)]).isEmpty()) {
        const QString name = text(values[std::size_t(photo)]);
        const int number = indexOf(fields, CardNo);
        QString own;
        // A number that yields no file name leaves own empty, and the test below then refuses the
        // photo.
        try {
            if (number >= 0)
                own = MemberPhoto::fileNameFor(text(values[std::size_t(number)]));
        } catch (const PhotoError&) {
        }
        if (own.isEmpty() || name.compare(own, Qt::CaseInsensitive) != 0)
            return QStringLiteral("照片“%1”不是本卡的照片文件（只能为空或“%2”）")
                .arg(name, own.isEmpty() ? QStringLiteral("卡号.bmp") : own);
        // The match ignores case, so the card's own spelling is what gets stored.
        values[std::size_t(photo)] = Value(own);
    }

    const int swipe = indexOf(fields, SwipeCode);
    // codeKey makes " ab12 " and "AB12" the same code; blank codes never clash.
    if (swipe >= 0) {
        const QString code = text(values[std::size_t(swipe)]);
        if (!code.isEmpty() && m_swipeCodes.contains(codeKey(code)))
            return QStringLiteral("刷卡码“%1”已被使用").arg(code);
    }
    return {};
}

// Kept apart from check so that a row which passes but is not written does not block its code for
// later rows.
void MemberImportRules::accept(const QStringList& fields, const std::vector<std::optional<Value>>& values)
{
    const int swipe = indexOf(fields, SwipeCode);
    if (swipe >= 0 && !text(values[std::size_t(swipe)]).isEmpty())
        m_swipeCodes.insert(codeKey(text(values[std::size_t(swipe)])));
}
