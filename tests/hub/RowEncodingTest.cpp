// Rows go onto the wire straight from SQLite's columns; the bytes must be
// exactly those of the general path (each cell read into a Value and
// written), for every stored form a column may hold, across the growth of
// the block and in every block of a streamed row set.
#include "server/FDServer.h"

#include "SqliteDb.h"
#include "TestDir.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

struct EncodingFixture {
    TestDir dir;
    QString dbPath;
    EncodingFixture()
    {
        QDir().mkpath(dir.file("Data"));
        dbPath = dir.file("Data/QXData.db");
        SqliteDb::Options o;
        o.create = true;
        SqliteDb db(dbPath, o);
        db.exec("CREATE TABLE T(id INTEGER PRIMARY KEY AUTOINCREMENT, n INTEGER, d DOUBLE, m CURRENCY, s VARCHAR(20),"
                " memo TEXT, dt DATETIME, b BOOLEAN, img BLOB)");
        // Each stored form a column may meet: the usual one, NULL, and what
        // another program may have left (text in a number column, a money
        // double off its four decimals, dates that are no dates).
        const char* rows[] = {
            "(1, 1.5, 12.3456, 'abc', 'memo', '2024-02-29 23:59:59', 1, x'00ff10')",
            "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)",
            "('text in a number', 'x', 'money text', 42, 3.25, '2023-02-30 10:00:00', 'yes', 'a blob as text')",
            "(-9223372036854775808, 1e308, 0.123456789, '', '', '2024-01-01 24:00:00', 0.0, x'')",
            "(9223372036854775807, -0.0, 92233720368.5477, '张三', '多字节文本', '2024-01-01', 2, zeroblob(3))",
            "(7, 7, 7, 7, 7, 7, 7, 7)",
            "(0, 0, -1234.5678, 'x', 'y', '0000-00-00 00:00:00', -1, NULL)",
        };
        for (const char* r : rows)
            db.exec(QStringLiteral("INSERT INTO T(n, d, m, s, memo, dt, b, img) VALUES %1").arg(QLatin1String(r)));
        // Enough rows for several blocks, with long texts among them.
        db.exec("WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 6000) "
                "INSERT INTO T(n, d, m, s, memo, dt, b, img) SELECT i, i / 3.0, i * 1.25, 'name' || i, "
                "CASE WHEN i % 500 = 0 THEN replace(hex(zeroblob(35000)), '0', 'z') ELSE 'note' END, "
                "'2020-01-01 09:00:00', i % 2, CASE WHEN i % 7 = 0 THEN randomblob(i % 50) END FROM k");
    }
};

// The rows as the general path writes them: a Value per cell.
QByteArray referenceRows(const QString& dbPath, const QString& sql)
{
    SqliteDb db(dbPath);
    SqliteStatement st = db.prepare(sql);
    std::vector<FieldType> types;
    for (int i = 0; i < st.columnCount(); ++i)
        types.push_back(st.columnInfo(i).type);
    Wire::Writer w;
    while (st.step())
        for (int i = 0; i < int(types.size()); ++i)
            w.value(st.value(i, types[i]));
    return w.take();
}

// The row bytes of the server's answer, the blocks' counts and tails taken off.
QByteArray servedRows(const std::vector<QByteArray>& blocks, std::uint32_t* rowCount)
{
    QByteArray rows;
    *rowCount = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        Wire::Reader r(blocks[i]);
        if (i == 0)
            Wire::readFields(r);
        *rowCount += r.u32();
        const qsizetype at = blocks[i].size() - r.remaining();
        rows += blocks[i].mid(at, r.remaining() - 1);
        EXPECT_EQ(std::uint8_t(blocks[i].back()),
                  std::uint8_t(i + 1 == blocks.size() ? Wire::RowSetTail::End : Wire::RowSetTail::MoreRows));
    }
    return rows;
}

} // namespace

TEST(RowEncoding, EveryStoredFormGivesTheBytesOfTheValuePathInOneBlockAndInMany)
{
    EncodingFixture f;
    const QString sql = QStringLiteral("select * from T order by id");
    const QByteArray expected = referenceRows(f.dbPath, sql);
    TFDServer server(f.dir.path());
    for (const bool streamed : {false, true}) {
        SCOPED_TRACE(streamed ? "streamed" : "one block");
        std::vector<QByteArray> blocks;
        Wire::Writer w;
        TFDServer::BlockFull full;
        if (streamed)
            full = [&](Wire::Writer& block) { blocks.push_back(block.take()); };
        server.open(w, QStringLiteral("DPSQL"), sql, {}, full);
        blocks.push_back(w.take());
        if (streamed) {
            EXPECT_GT(blocks.size(), 2u);
        }
        std::uint32_t rows = 0;
        const QByteArray got = servedRows(blocks, &rows);
        EXPECT_EQ(rows, 6007u);
        ASSERT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}
