#pragma once
// ApplyUpdates payloads of inserts whose every cell is NULL: a byte or a few
// on the wire per cell, many times that decoded. The compact form names its
// columns once; the named form names them in every record.
#include "WireCodec.h"

#include <QString>
#include <vector>

inline QByteArray nullBatchPayload(bool compact, const QString& table, int columns, int records)
{
    std::vector<QString> names;
    for (int i = 0; i < columns; ++i)
        names.push_back(QStringLiteral("c%1").arg(i, 4, 10, QLatin1Char('0')));
    Wire::Writer w;
    w.string(QStringLiteral("DPSQL"));
    w.i32(0);
    if (compact) {
        Wire::writeCompactBatchHead(w, table, QStringLiteral("x"), names, std::uint32_t(records));
    } else {
        w.string(table);
        w.string(QStringLiteral("x"));
        w.u32(std::uint32_t(records));
    }
    for (int r = 0; r < records; ++r) {
        w.u8(std::uint8_t(Wire::ChangeKind::Insert));
        w.value(Value());
        if (compact) {
            w.u16(std::uint16_t(columns));
            for (int c = 0; c < columns; ++c)
                w.u8(Wire::TagNull);
            continue;
        }
        w.u32(std::uint32_t(columns));
        for (const QString& name : names) {
            w.string(name);
            w.u8(Wire::TagNull);
            w.u8(Wire::TagNull);
        }
    }
    return w.take();
}
