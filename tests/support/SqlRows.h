#pragma once
// The rows a statement gives, each as "cell|cell|…" with SQLite's own text of
// every cell ("NULL" for null), so tests compare results, not SQL text.
#include "SqliteDb.h"

#include <QStringList>
#include <sqlite3.h>

inline QStringList rowsAsText(SqliteStatement& st)
{
    QStringList out;
    while (st.step()) {
        QStringList cells;
        for (int i = 0; i < st.columnCount(); ++i) {
            const unsigned char* t = sqlite3_column_text(st.handle(), i);
            cells << (t ? QString::fromUtf8(reinterpret_cast<const char*>(t)) : QStringLiteral("NULL"));
        }
        out << cells.join(u'|');
    }
    return out;
}
