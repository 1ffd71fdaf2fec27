#pragma once
// The rules of "查询分店库存" without its window: the branch tree, the size
// column titles from the local goods types, the search at headquarters and
// the export of the rows found.
#include "WireCodec.h"

#include <QString>
#include <QStringList>
#include <map>

class BranchTransfer;

class BranchStockQuery {
public:
    explicit BranchStockQuery(BranchTransfer& transfer) : m_transfer(transfer) {}

    // The branches under the root "全部".
    QStringList branches();
    // Titles of the size columns S1.. (only as many as the widest goods type
    // has); each level of a stacked title is joined by "|".
    std::map<int, QString> sizeTitles();
    // "查找": the stock rows whose code, name, bar code or article number contain text.
    Wire::RowSet search(const QString& text);

    // The grid's columns: field and title.
    struct Column {
        QString field, title;
    };
    static std::vector<Column> columns(const std::map<int, QString>& sizeTitles);

    // Export kinds of the menu "导出": 1 text, 2 CSV, 3 HTML, 4 RTF, 5 Excel.
    static QString extension(int kind);
    // The chosen name with the kind's extension appended unless it already ends in it (any case).
    static QString exportFileName(const QString& chosen, int kind);
    // Writes every row (of the branch given, all when empty) to path. False for an unknown kind.
    static bool exportRows(const Wire::RowSet& rows, const std::vector<Column>& columns, const QString& branch,
                           int kind, const QString& path);

private:
    BranchTransfer& m_transfer;
};
