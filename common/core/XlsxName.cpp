/*
 * Settles the ending of an export's name, ignoring case: "Book.XLS" becomes "Book.xlsx", "a.csv"
 * becomes "a.csv.xlsx".
 */
#include "XlsxName.h"

QString XlsxFileName(const QString& chosen)
{
    if (chosen.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return chosen;
    if (chosen.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive))
        return chosen.chopped(4) + QStringLiteral(".xlsx");
    return chosen + QStringLiteral(".xlsx");
}
