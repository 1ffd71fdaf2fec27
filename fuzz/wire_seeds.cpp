// Seeds of the wire target: row sets, batches, results and transactions as
// the client and the hub write them, and inputs libFuzzer once found.
#include "WireCodec.h"

#include <QList>

QList<QByteArray> fuzzSeeds()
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
    // The same batch with its columns named once.
    UpdateBatch compact{"P_VIP", "Aut_ID", {{ChangeKind::Insert, Value(), {{"VIPName", Value("a"), Value(), 1}}},
                                            {ChangeKind::Modify, Value(7), {{"VIPMoney", Value(2.5), Value(Currency::fromInt(1)), 2}}},
                                            {ChangeKind::Delete, Value(8), {}}},
                        {"P_VIP", "VIPName", "VIPMoney"}};
    Writer w3c;
    writeBatch(w3c, compact);
    seeds << w3c.buffer();
    // Batches refused whole: a text that is not UTF-8, a column named twice.
    UpdateBatch twice{"P_VIP", "Aut_ID", {{ChangeKind::Insert, Value(), {{"VIPName", Value("a"), Value()},
                                                                       {"vipname", Value("b"), Value()}}}}};
    Writer w3d;
    writeBatch(w3d, twice);
    seeds << w3d.buffer();
    Writer w3u;
    writeCompactBatchHead(w3u, "P_VIP", "Aut_ID", {"VIPName"}, 1);
    w3u.u8(std::uint8_t(ChangeKind::Insert));
    w3u.value(Value());
    w3u.u16(1);
    w3u.u8(TagText);
    w3u.bytes(QByteArray("\xE5\xBC\xFF"));
    seeds << w3u.buffer();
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
    tr.items = {{a, 0, {}}, {{}, 3, {}}};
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

