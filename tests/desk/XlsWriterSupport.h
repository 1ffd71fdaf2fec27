#pragma once
// Test fixtures in the two spreadsheet formats the import reads, made here:
//  - writeXls: a small BIFF8 workbook (.xls) in a compound file, one sheet,
//    text cells through the shared string table, numbers, dates (a cell
//    style with the built-in date format 14);
//  - writeXlsx: the same rows through libxlsxwriter (strings shared, dates
//    with a date format);
//  - writeXlsxParts: a package of the given parts as they stand (for parts
//    no writer makes: references beyond the limits, damaged XML);
//  - writeXlsxRepeatedPart: one part made by repetition as it is deflated
//    (a part of a hundred megabytes in a file of a hundred kilobytes).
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
#include <algorithm>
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

// A part made as it is written: head, then unit `count` times, then tail
// (a part nested millions deep, deflated, without holding it whole).
struct RepeatedPart {
    QByteArray head;
    QByteArray unit;
    qint64 count = 0;
    QByteArray tail;
    qint64 size() const { return head.size() + unit.size() * count + tail.size(); }
};

namespace detail {

struct RepeatedReader {
    explicit RepeatedReader(const RepeatedPart& p)
        : part(p), units(p.unit.repeated(p.unit.isEmpty() ? 0 : std::max<qsizetype>(1, 65536 / p.unit.size())))
    {
    }
    RepeatedPart part;
    QByteArray units;   // the unit over and over, copied from in large pieces
    qint64 at = 0;

    // Up to `room` bytes from the current place.
    std::size_t read(char* to, std::size_t room)
    {
        std::size_t done = 0;
        const qint64 bodyEnd = part.head.size() + part.unit.size() * part.count;
        while (done < room && at < part.size()) {
            const QByteArray* piece = &part.tail;
            qint64 offset = at - bodyEnd;
            qint64 left = piece->size() - offset;
            if (at < part.head.size()) {
                piece = &part.head, offset = at, left = piece->size() - offset;
            } else if (at < bodyEnd) {
                piece = &units, offset = (at - part.head.size()) % part.unit.size();
                left = std::min(units.size() - offset, bodyEnd - at);
            }
            const std::size_t n = std::min(room - done, std::size_t(left));
            std::memcpy(to + done, piece->constData() + offset, n);
            done += n;
            at += qint64(n);
        }
        return done;
    }
};

inline zip_int64_t repeatedSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto* r = static_cast<RepeatedReader*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        r->at = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return zip_int64_t(r->read(static_cast<char*>(data), std::size_t(length)));
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = zip_uint64_t(r->part.size());
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: {
        std::memset(data, 0, std::min<std::size_t>(length, 2 * sizeof(int)));
        return 2 * sizeof(int);
    }
    case ZIP_SOURCE_FREE:
        delete r;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        return -1;
    }
}

// Adds a part from `src` (the package takes it over).
inline bool addPart(zip_t* z, const char* name, zip_source_t* src, zip_int32_t method)
{
    const zip_int64_t index = src ? zip_file_add(z, name, src, ZIP_FL_OVERWRITE) : -1;
    if (index < 0) {
        zip_source_free(src);
        return false;
    }
    return zip_set_file_compression(z, zip_uint64_t(index), method, 0) == 0;
}

// The sound parts, those in `parts` in their place; `repeated` (when named)
// in the place of its part, deflated.
inline bool writePackage(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& parts,
                         zip_int32_t method, const char* repeatedName, const RepeatedPart* repeated)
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
        if (repeatedName && std::strcmp(name, repeatedName) == 0)
            continue;
        // The source owns a copy until the package is written.
        void* copy = content.isEmpty() ? nullptr : std::malloc(std::size_t(content.size()));
        if (copy)
            std::memcpy(copy, content.constData(), std::size_t(content.size()));
        // Stored by default: the parts are small, and the fuzz target writes one package per input.
        if (!addPart(z, name, zip_source_buffer(z, copy, zip_uint64_t(content.size()), copy ? 1 : 0), method)) {
            zip_discard(z);
            return false;
        }
    }
    if (repeatedName &&
        !addPart(z, repeatedName, zip_source_function(z, repeatedSource, new RepeatedReader(*repeated)), ZIP_CM_DEFLATE)) {
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

} // namespace detail

inline bool writeXlsxParts(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& parts,
                           zip_int32_t method = ZIP_CM_STORE)
{
    return detail::writePackage(path, parts, method, nullptr, nullptr);
}

// The sound workbook with the part `name` made by repetition, deflated.
inline bool writeXlsxRepeatedPart(const QString& path, const char* name, const RepeatedPart& part)
{
    return detail::writePackage(path, {}, ZIP_CM_STORE, name, &part);
}

} // namespace XlsFixture
