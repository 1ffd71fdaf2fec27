// Without libFuzzer (GCC builds): replays the seeds and a fixed number of
// pseudo-random mutations of them (deterministic) through the fuzz entry.
//   fuzz_wire [mutations] [corpus dir]     fuzz_wire --write-seeds DIR
#include "WireCodec.h"

#include <QDir>
#include <QFile>
#include <cstdint>
#include <cstdio>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

static QList<QByteArray> builtInSeeds()
{
    using namespace Wire;
    QList<QByteArray> seeds;
    RowSet rs;
    rs.fields = {{"Aut_ID", FieldType::AutoInc, 0, true, true, true, true, "P_VIP", "Aut_ID"},
                 {"VIPName", FieldType::Text, 20, false, false, false, false, "P_VIP", "VIPName"},
                 {"VIPMoney", FieldType::Currency, 0, false, false, false, false, "P_VIP", "VIPMoney"}};
    rs.rows = {{Value(1), Value(QStringLiteral("张三")), Value(Currency::fromUnits(12345678))},
               {Value(2), Value(), Value(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)))},
               {Value(3), Value(QByteArray("\0\1\2", 3)), Value(true)}};
    Writer w1;
    writeRowSet(w1, rs);
    seeds << w1.buffer() << frame(false, 0x05, w1.buffer());
    rs.hasDetail = true;
    rs.detailFields = rs.fields;
    rs.detailRows = {{rs.rows[0]}, {}, {rs.rows[1], rs.rows[2]}};
    Writer w2;
    writeRowSet(w2, rs);
    seeds << w2.buffer();
    UpdateBatch b{"P_VIP", "Aut_ID", {{ChangeKind::Insert, Value(), {{"VIPName", Value("a"), Value()}}},
                                      {ChangeKind::Modify, Value(7), {{"VIPMoney", Value(2.5), Value(Currency::fromInt(1))}}},
                                      {ChangeKind::Delete, Value(8), {}}}};
    Writer w3;
    writeBatch(w3, b);
    seeds << w3.buffer() << frame(true, 0x07, w3.buffer());
    ApplyResult a{1, {{1, "CHECK constraint failed"}}, {{0, 42}}};
    Writer w4;
    writeApplyResult(w4, a);
    seeds << w4.buffer();
    TransactionItem t1;
    t1.batch = b;
    t1.provider = "DPSQL";
    TransactionItem t2;
    t2.isBatch = false;
    t2.provider = "DPSQL1";
    t2.commandText = "update P_VIP set VIPName=? where Aut_ID=?";
    t2.params = {Value("x"), Value(1)};
    Writer w5;
    writeTransactionItems(w5, {t1, t2});
    seeds << w5.buffer();
    TransactionResult tr;
    tr.committed = true;
    tr.items = {{a, 0}, {{}, 3}};
    Writer w6;
    writeTransactionResult(w6, tr);
    seeds << w6.buffer() << frame(true, 0x01, QByteArray::fromHex("0100")) << QByteArray::fromHex("01EE0000FFFFFFFF");
    // A row set in two blocks: fields and a first run of rows with the tail
    // MoreRows, then a run of rows that ends the set.
    RowSet head;
    head.fields = rs.fields;
    head.rows = {rs.rows[0]};
    Writer b1;
    writeFields(b1, head.fields);
    b1.u32(1);
    writeRow(b1, head.rows[0]);
    b1.u8(std::uint8_t(RowSetTail::MoreRows));
    Writer b2;
    b2.u32(2);
    writeRow(b2, rs.rows[1]);
    writeRow(b2, rs.rows[2]);
    b2.u8(std::uint8_t(RowSetTail::End));
    seeds << frame(false, 0x05, b1.buffer()) + frame(false, 0x05, b2.buffer());
    // Found by libFuzzer: rows of no columns (master and detail) decoded once
    // but not after re-encoding.
    seeds << QByteArray::fromBase64("AAAAAAUAAAAAAAAAbwAAAA==")
          << QByteArray::fromBase64("BdsAALwAAAADAAAABgAAAEF1dF9JRAEAAAAADwUAAABQX1ZJUAYAAABBdXRfSUQHAAAAVklQTmFtZQUUAAAAAAUAAABQT1ZJUAcAAABWSVBOYW1lCAAAAFZJUE1vbmV5BAAAAAAABQAAAFBfVklQCAAAAFZJUE1vbmV5AwAAAAEAAAAAAAAAAAYAAAAAAAAAAAEAAAAAAAAAAAAAAAABAAAAAA8FAAAAUF9WSVAGAAAAQXVQX1YAAAAAAAAAAAAAAAAAAAAAAA8ABQ==");
    return seeds;
}

int main(int argc, char** argv)
{
    if (argc == 3 && QByteArray(argv[1]) == "--write-seeds") {
        QDir().mkpath(argv[2]);
        int i = 0;
        for (const QByteArray& s : builtInSeeds()) {
            QFile f(QDir(argv[2]).filePath(QStringLiteral("seed%1").arg(i++)));
            if (f.open(QIODevice::WriteOnly))
                f.write(s);
        }
        return 0;
    }
    const long mutations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    QList<QByteArray> seeds = builtInSeeds();
    if (argc > 2) {
        for (const QString& name : QDir(argv[2]).entryList(QDir::Files)) {
            QFile f(QDir(argv[2]).filePath(name));
            if (f.open(QIODevice::ReadOnly))
                seeds << f.readAll();
        }
    }
    auto run = [](const QByteArray& b) {
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(b.constData()), std::size_t(b.size()));
    };
    for (const QByteArray& s : seeds)
        run(s);
    std::mt19937 rng(20261217);
    for (long n = 0; n < mutations; ++n) {
        QByteArray b = seeds[int(rng() % seeds.size())];
        const int edits = 1 + int(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const auto pos = b.isEmpty() ? 0 : qsizetype(rng() % b.size());
            switch (rng() % 5) {
            case 0: if (!b.isEmpty()) b[pos] = char(rng()); break;           // flip a byte
            case 1: b.insert(pos, char(rng())); break;                        // insert a byte
            case 2: if (!b.isEmpty()) b.remove(pos, 1 + rng() % 8); break;   // cut bytes
            case 3: b.truncate(pos); break;                                   // short block
            case 4: if (b.size() >= pos + 4) { b[pos] = '\xff'; b[pos + 1] = '\xff'; b[pos + 2] = '\xff'; b[pos + 3] = char(rng() % 0x80); } break;  // huge length
            }
        }
        run(b);
    }
    std::printf("fuzz_wire: %lld inputs replayed\n", static_cast<long long>(seeds.size() + mutations));
    return 0;
}
