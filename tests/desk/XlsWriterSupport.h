#pragma once
// Test fixtures in the two spreadsheet formats the import reads, made here:
//  - writeXls: a small BIFF8 workbook (.xls) in a compound file, one sheet,
//    text cells through the shared string table, numbers, dates (a cell
//    style with the built-in date format 14);
//  - writeXlsx: the same rows through libxlsxwriter (strings shared, dates
//    with a date format);
//  - writeXlsxParts: a package of the given parts as they stand (for parts
//    no writer makes: references beyond the limits, damaged XML).
#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cstring>
#include <variant>
#include <vector>
#include <xlsxwriter.h>
#include <zip.h>
#include <cstdlib>
#include <utility>

namespace XlsFixture {

// One cell: empty, text, number or date.
using Cell = std::variant<std::monostate, QString, double, QDate>;
using Rows = std::vector<std::vector<Cell>>;

namespace detail {

inline void put16(QByteArray& b, quint16 v)
{
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}
inline void put32(QByteArray& b, quint32 v)
{
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}
inline void record(QByteArray& b, quint16 type, const QByteArray& body)
{
    put16(b, type);
    put16(b, quint16(body.size()));
    b.append(body);
}
inline QByteArray utf16(const QString& s)
{
    QByteArray out;
    for (QChar ch : s)
        put16(out, ch.unicode());
    return out;
}
inline QByteArray bof(quint16 kind)
{
    QByteArray b;
    put16(b, 0x0600);
    put16(b, kind);
    put16(b, 0x0DBB);
    put16(b, 0x07CC);
    put32(b, 0);
    put32(b, 0x06);
    return b;
}
inline QByteArray xf(quint16 format)
{
    QByteArray b;
    put16(b, 0);        // font
    put16(b, format);   // number format
    put16(b, 0x0001);   // locked cell
    b.append(QByteArray(14, '\0'));
    return b;
}

// The BIFF8 stream of one workbook.
inline QByteArray workbookStream(const Rows& rows)
{
    std::vector<QString> strings;
    QByteArray cells;
    int maxCol = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const Cell& cell = rows[r][c];
            if (std::holds_alternative<std::monostate>(cell))
                continue;
            maxCol = std::max(maxCol, int(c) + 1);
            QByteArray body;
            put16(body, quint16(r));
            put16(body, quint16(c));
            if (const QString* s = std::get_if<QString>(&cell)) {
                put16(body, 0);
                put32(body, quint32(strings.size()));
                strings.push_back(*s);
                record(cells, 0x00FD, body);   // LABELSST
            } else {
                double v = 0;
                quint16 style = 0;
                if (const double* d = std::get_if<double>(&cell))
                    v = *d;
                else
                    v = double(QDate(1899, 12, 30).daysTo(std::get<QDate>(cell))), style = 1;
                put16(body, style);
                char bytes[8];
                std::memcpy(bytes, &v, 8);
                body.append(bytes, 8);
                record(cells, 0x0203, body);   // NUMBER
            }
        }
    }

    QByteArray sst;
    put32(sst, quint32(strings.size()));
    put32(sst, quint32(strings.size()));
    for (const QString& s : strings) {
        put16(sst, quint16(s.size()));
        sst.append('\x01');   // two bytes per character
        sst.append(utf16(s));
    }

    QByteArray sheetName;
    sheetName.append(char(6));
    sheetName.append('\x01');
    sheetName.append(utf16(QStringLiteral("Sheet1")));

    auto globals = [&](quint32 sheetOffset) {
        QByteArray g;
        record(g, 0x0809, bof(0x0005));
        QByteArray cp;
        put16(cp, 0x04B0);
        record(g, 0x0042, cp);   // CODEPAGE: UTF-16
        QByteArray dm;
        put16(dm, 0);
        record(g, 0x0022, dm);   // DATEMODE: 1900
        // A record no reader acts on: the stream is then long enough for
        // the compound file's ordinary sectors (no mini stream needed).
        record(g, 0x01C1, QByteArray(4200, '\0'));
        record(g, 0x00E0, xf(0));    // XF 0: general
        record(g, 0x00E0, xf(14));   // XF 1: date
        record(g, 0x00FC, sst);
        QByteArray bs;
        put32(bs, sheetOffset);
        bs.append('\0');
        bs.append('\0');
        bs.append(sheetName);
        record(g, 0x0085, bs);       // BOUNDSHEET
        record(g, 0x000A, {});
        return g;
    };
    const quint32 offset = quint32(globals(0).size());
    QByteArray stream = globals(offset);
    record(stream, 0x0809, bof(0x0010));
    QByteArray dim;
    put32(dim, 0);
    put32(dim, quint32(rows.size()));
    put16(dim, 0);
    put16(dim, quint16(maxCol));
    put16(dim, 0);
    record(stream, 0x0200, dim);
    stream.append(cells);
    record(stream, 0x000A, {});
    return stream;
}

// A version-3 compound file holding one stream "Workbook" in ordinary
// sectors: sector 0 the allocation table, sector 1 the directory, then the stream.
inline QByteArray compoundFile(const QByteArray& stream)
{
    constexpr quint32 Free = 0xFFFFFFFF, End = 0xFFFFFFFE, FatSect = 0xFFFFFFFD;
    const quint32 streamSectors = quint32((stream.size() + 511) / 512);
    QByteArray h;
    h.append(QByteArray::fromHex("d0cf11e0a1b11ae1"));
    h.append(QByteArray(16, '\0'));
    put16(h, 0x003E);
    put16(h, 0x0003);
    put16(h, 0xFFFE);
    put16(h, 9);
    put16(h, 6);
    h.append(QByteArray(6, '\0'));
    put32(h, 0);      // directory sectors (version 3: 0)
    put32(h, 1);      // allocation-table sectors
    put32(h, 1);      // first directory sector
    put32(h, 0);
    put32(h, 4096);   // mini stream cut-off
    put32(h, End);
    put32(h, 0);
    put32(h, End);
    put32(h, 0);
    put32(h, 0);      // the allocation table is sector 0
    for (int i = 1; i < 109; ++i)
        put32(h, Free);

    QByteArray fat;
    put32(fat, FatSect);
    put32(fat, End);
    for (quint32 i = 0; i < streamSectors; ++i)
        put32(fat, i + 1 < streamSectors ? 2 + i + 1 : End);
    while (fat.size() < 512)
        put32(fat, Free);

    auto entry = [](const QString& name, quint8 type, quint32 child, quint32 start, quint32 size) {
        QByteArray e;
        QByteArray n = utf16(name);
        if (!name.isEmpty())
            put16(n, 0);
        e.append(n);
        e.append(QByteArray(64 - n.size(), '\0'));
        put16(e, quint16(n.size()));
        e.append(char(type));
        e.append(char(1));   // black
        put32(e, 0xFFFFFFFF);
        put32(e, 0xFFFFFFFF);
        put32(e, child);
        e.append(QByteArray(16 + 4 + 16, '\0'));
        put32(e, start);
        put32(e, size);
        put32(e, 0);
        return e;
    };
    QByteArray dir;
    dir.append(entry(QStringLiteral("Root Entry"), 5, 1, End, 0));
    dir.append(entry(QStringLiteral("Workbook"), 2, 0xFFFFFFFF, 2, quint32(stream.size())));
    dir.append(entry(QString(), 0, 0xFFFFFFFF, 0, 0));
    dir.append(entry(QString(), 0, 0xFFFFFFFF, 0, 0));

    QByteArray file = h + fat + dir + stream;
    file.append(QByteArray(int(streamSectors * 512 - stream.size()), '\0'));
    return file;
}

} // namespace detail

inline bool writeXls(const QString& path, const Rows& rows)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    return f.write(detail::compoundFile(detail::workbookStream(rows))) > 0;
}

inline bool writeXlsx(const QString& path, const Rows& rows)
{
    lxw_workbook* wb = workbook_new(QFile::encodeName(path).constData());
    if (!wb)
        return false;
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy/m/d");
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t c = 0; c < rows[r].size(); ++c) {
            const Cell& cell = rows[r][c];
            if (const QString* s = std::get_if<QString>(&cell))
                worksheet_write_string(ws, lxw_row_t(r), lxw_col_t(c), s->toUtf8().constData(), nullptr);
            else if (const double* d = std::get_if<double>(&cell))
                worksheet_write_number(ws, lxw_row_t(r), lxw_col_t(c), *d, nullptr);
            else if (const QDate* d = std::get_if<QDate>(&cell)) {
                lxw_datetime dt{d->year(), d->month(), d->day(), 0, 0, 0};
                worksheet_write_datetime(ws, lxw_row_t(r), lxw_col_t(c), &dt, date);
            }
        }
    return workbook_close(wb) == LXW_NO_ERROR;
}

// A sound workbook of one worksheet; a part given in `parts` (name, XML)
// takes the place of the sound one of that name or is added.
inline const std::vector<std::pair<const char*, QByteArray>>& soundXlsxParts()
{
    static const std::vector<std::pair<const char*, QByteArray>> parts{
        {"xl/workbook.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>)"},
        {"xl/sharedStrings.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><si><t>编号</t></si><si><r><t>名</t></r><r><t>称</t></r></si></sst>)"},
        {"xl/styles.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts count="1"><numFmt numFmtId="164" formatCode="yyyy-mm-dd hh:mm"/></numFmts><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)"},
        {"xl/worksheets/sheet1.xml",
         R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row><row r="2"><c r="A2" t="inlineStr"><is><t>IT01</t></is></c><c r="B2"><v>6222020200112233445</v></c><c r="C2" s="1"><v>45000.5</v></c></row></sheetData></worksheet>)"},
    };
    return parts;
}

inline bool writeXlsxParts(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& parts)
{
    QFile::remove(path);
    int err = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z)
        return false;
    std::vector<std::pair<const char*, QByteArray>> all = soundXlsxParts();
    for (const auto& p : parts) {
        bool replaced = false;
        for (auto& a : all)
            if (std::strcmp(a.first, p.first) == 0)
                a.second = p.second, replaced = true;
        if (!replaced)
            all.push_back(p);
    }
    for (const auto& [name, content] : all) {
        // The source owns a copy until the package is written.
        void* copy = content.isEmpty() ? nullptr : std::malloc(std::size_t(content.size()));
        if (copy)
            std::memcpy(copy, content.constData(), std::size_t(content.size()));
        zip_source_t* src = zip_source_buffer(z, copy, zip_uint64_t(content.size()), copy ? 1 : 0);
        const zip_int64_t index = src ? zip_file_add(z, name, src, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            zip_source_free(src);
            zip_discard(z);
            return false;
        }
        // Stored, not deflated: the parts are small, and the fuzz target writes one package per input.
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    return zip_close(z) == 0;
}

} // namespace XlsFixture
