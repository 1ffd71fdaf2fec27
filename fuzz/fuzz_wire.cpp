// Fuzz target: the block reader and every payload decoder of the wire. Any
// input must either decode or fail with WireError; what decodes must encode
// back to the same bytes, and rows read straight into a data set's column
// store must hold what the Value decoder reads.
#include "RowStore.h"
#include "WireCodec.h"

#include <cstdint>
#include <cstdlib>

namespace {

template <typename Read, typename Write>
void roundTrip(const QByteArray& payload, Read read, Write write)
{
    Wire::Writer first;
    try {
        Wire::Reader r(payload);
        write(first, read(r));
    } catch (const Wire::WireError&) {
        return;
    }
    // What decoded encodes to bytes that decode to the same encoding again
    // (texts that were not UTF-8 come back replaced, hence not the input bytes).
    Wire::Reader again(first.buffer());
    Wire::Writer second;
    write(second, read(again));
    if (!again.atEnd() || second.buffer() != first.buffer())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    Wire::BlockReader reader;
    // Feed in two pieces: the split must not change what comes out.
    reader.append(bytes.left(bytes.size() / 3));
    reader.append(bytes.mid(bytes.size() / 3));
    Wire::Block b;
    QList<QByteArray> payloads{bytes};
    try {
        while (reader.next(&b))
            payloads << b.payload;
    } catch (const Wire::WireError&) {
    }
    // The blocks of one row set in turn, as a client reads a large Open result:
    // each decodes against the fields of the first, within the same caps.
    {
        Wire::RowSet rs;
        bool first = true;
        for (qsizetype i = 1; i < payloads.size(); ++i) {
            try {
                Wire::Reader r(payloads[i]);
                const bool complete = Wire::readRowSetBlock(r, &rs, first);
                r.expectEnd();
                if (complete)
                    break;
                first = false;
            } catch (const Wire::WireError&) {
                break;
            }
        }
    }
    // The same blocks into a column store: they decode or fail where the
    // Value decoder does, to values that encode the same.
    {
        Wire::RowSet values, direct;
        RowStore store;
        bool first = true;
        const Wire::RowsReader into = [&](const std::vector<Wire::FieldMeta>& fields, Wire::Reader& r, std::uint32_t n) {
            if (first)
                store.reset(fields);
            store.appendWireRows(r, n);
        };
        for (qsizetype i = 1; i < payloads.size(); ++i) {
            bool valuesOk = true, directOk = true, valuesDone = false, directDone = false;
            const std::size_t held = values.rows.size();
            try {
                Wire::Reader r(payloads[i]);
                valuesDone = Wire::readRowSetBlock(r, &values, first);
                r.expectEnd();
            } catch (const Wire::WireError&) {
                valuesOk = false;
            }
            try {
                Wire::Reader r(payloads[i]);
                directDone = Wire::readRowSetBlock(r, &direct, first, into);
                r.expectEnd();
            } catch (const Wire::WireError&) {
                directOk = false;
            }
            if (valuesOk != directOk || valuesDone != directDone)
                std::abort();
            if (!valuesOk)
                break;
            if (std::size_t(store.rowCount()) != values.rows.size())
                std::abort();
            for (std::size_t row = held; row < values.rows.size(); ++row) {
                Wire::Writer a, b;
                Wire::writeRow(a, values.rows[row]);
                Wire::writeRow(b, store.row(int(row)));
                if (a.buffer() != b.buffer())
                    std::abort();
            }
            if (valuesDone)
                break;
            first = false;
        }
    }
    for (const QByteArray& p : payloads) {
        roundTrip(p, [](Wire::Reader& r) { return Wire::readRowSet(r); }, [](Wire::Writer& w, const Wire::RowSet& v) { Wire::writeRowSet(w, v); });
        roundTrip(p, [](Wire::Reader& r) { return Wire::readBatch(r); }, [](Wire::Writer& w, const Wire::UpdateBatch& v) { Wire::writeBatch(w, v); });
        roundTrip(p, [](Wire::Reader& r) { return Wire::readApplyResult(r); }, [](Wire::Writer& w, const Wire::ApplyResult& v) { Wire::writeApplyResult(w, v); });
        roundTrip(p, [](Wire::Reader& r) { return Wire::readTransactionItems(r); }, [](Wire::Writer& w, const std::vector<Wire::TransactionItem>& v) { Wire::writeTransactionItems(w, v); });
        roundTrip(p, [](Wire::Reader& r) { return Wire::readTransactionResult(r); }, [](Wire::Writer& w, const Wire::TransactionResult& v) { Wire::writeTransactionResult(w, v); });
        roundTrip(p, [](Wire::Reader& r) { return Wire::readParams(r); }, [](Wire::Writer& w, const std::vector<Value>& v) { Wire::writeParams(w, v); });
    }
    return 0;
}
