// Fuzz target: the .xlsx reader. The first byte chooses what the rest is:
// one XML part of an otherwise sound workbook (worksheet, shared strings,
// styles, workbook, relations) as it stands; the same part made by
// repetition, so that a short input reaches parts nested hundreds of
// thousands deep or megabytes long; or, above that, the whole file. Any input
// must read or fail with SheetError, in memory that follows the cells present.
#include "SheetFuzz.h"

#include "XlsWriterSupport.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <zip.h>

namespace {

// The parts an input may take the place of, in the order of the mode byte.
const char* const PartNames[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml",
                                 "xl/workbook.xml", "xl/_rels/workbook.xml.rels"};
constexpr int PartCount = 5;
constexpr int RepeatedModes = PartCount;        // modes PartCount .. 2 * PartCount - 1
constexpr int WholeFile = PartCount + RepeatedModes;
// What a repeated part may grow to: deep and long, and still quick to write.
constexpr qint64 MaxRepeated = 2 * 1024 * 1024;

// A repeated part as input: count (3 bytes, little-endian), the unit's
// length (1 byte), the unit, then the head and the tail split at the first NUL.
QByteArray encode(const XlsFixture::RepeatedPart& r)
{
    QByteArray b;
    for (int i = 0; i < 3; ++i)
        b += char((r.count >> (8 * i)) & 0xFF);
    b += char(r.unit.size());
    return b + r.unit + r.head + '\0' + r.tail;
}

XlsFixture::RepeatedPart decode(const QByteArray& in)
{
    if (in.size() < 4)
        return {in, {}, 0, {}};
    const auto byte = [&in](int i) { return qint64(static_cast<unsigned char>(in[i])); };
    XlsFixture::RepeatedPart part;
    const qsizetype unitLength = std::min(qsizetype(byte(3)), in.size() - 4);
    part.unit = in.mid(4, unitLength);
    part.count = part.unit.isEmpty() ? 0 : std::min(byte(0) | byte(1) << 8 | byte(2) << 16, MaxRepeated / part.unit.size());
    const QByteArray rest = in.mid(4 + unitLength);
    const qsizetype nul = rest.indexOf('\0');
    part.head = rest.left(nul < 0 ? rest.size() : nul);
    part.tail = nul < 0 ? QByteArray() : rest.mid(nul + 1);
    return part;
}

QString scratchFile()
{
    return QDir::temp().filePath(QStringLiteral("fuzz_xlsx_%1.xlsx").arg(::getpid()));
}

QByteArray soundPart(const char* name)
{
    for (const auto& [n, content] : XlsFixture::soundXlsxParts())
        if (std::strcmp(n, name) == 0)
            return content;
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const int mode = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString path = scratchFile();
    if (mode < PartCount) {
        if (!XlsFixture::writeXlsxParts(path, {{PartNames[mode], bytes}}))
            return 0;
    } else if (mode < WholeFile) {
        if (!XlsFixture::writeXlsxRepeatedPart(path, PartNames[mode - PartCount], decode(bytes)))
            return 0;
    } else {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            return 0;
    }
    readSheetAndRemove(path);
    return 0;
}

// Seeds: each sound part in its place, and the whole sound workbook.
QList<QByteArray> fuzzSeeds()
{
    QList<QByteArray> seeds;
    for (int i = 0; i < PartCount; ++i)
        seeds << QByteArray(1, char(i)) + soundPart(PartNames[i]);
    const QString path = scratchFile();
    if (XlsFixture::writeXlsxParts(path, {})) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            seeds << QByteArray(1, char(WholeFile)) + f.readAll();
        QFile::remove(path);
    }
    // References beyond the limits and far apart.
    seeds << QByteArray(1, 0) + QByteArray(R"(<worksheet><sheetData><row r="100000000"><c r="A100000000"><v>1</v></c></row><row r="5"><c r="ZZZ5"><v>2</v></c></row></sheetData></worksheet>)");
    // Each part nested ten thousand deep, closed and cut off, the worksheet and
    // the shared strings also after a document type (refused).
    const auto repeated = [](int part, const XlsFixture::RepeatedPart& r) { return QByteArray(1, char(PartCount + part)) + encode(r); };
    const QByteArray declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    for (int i = 0; i < PartCount; ++i) {
        const QByteArray sound = soundPart(PartNames[i]);
        const QByteArray root = sound.left(sound.indexOf('>', sound.indexOf('<', declaration.size())) + 1);
        const QByteArray end = sound.mid(sound.lastIndexOf("</"));
        seeds << repeated(i, {root, "<x>", 10'000, {}});
        seeds << repeated(i, {root, "<y>", 400, QByteArray("</y>").repeated(400) + end});
        if (i < 2)
            seeds << repeated(i, {declaration + "<!DOCTYPE x>" + root.mid(declaration.size()), "<x>", 10'000, {}});
    }
    // Long parts: many rows, one long text, many shared strings.
    const QByteArray sheetHead = soundPart(PartNames[0]).left(soundPart(PartNames[0]).indexOf("<sheetData>") + 11);
    seeds << repeated(0, {sheetHead, "<row><c><v>1</v></c></row>", 5'000, "</sheetData></worksheet>"});
    seeds << repeated(0, {sheetHead + R"(<row><c t="inlineStr"><is><t>)", "a", 400'000, "</t></is></c></row></sheetData></worksheet>"});
    seeds << repeated(1, {R"(<sst><si><t>a</t></si><si><t>b</t></si>)", "<si><t>ab</t></si>", 10'000, "</sst>"});
    // Entities declared and used, attributes by the thousand, a long number
    // format in use, a long tag.
    seeds << repeated(2, {declaration + R"(<!DOCTYPE x [<!ENTITY a "aaaaaaaa">]><styleSheet><x>)", "&a;", 10'000, "</x></styleSheet>"});
    seeds << repeated(2, {declaration + "<styleSheet><x", " a=\"1\"", 1'000, "/></styleSheet>"});
    seeds << repeated(2, {declaration + R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode=")", "[", 5'000,
                          R"("/></numFmts><cellXfs><xf numFmtId="164"/></cellXfs></styleSheet>)"});
    seeds << repeated(0, {sheetHead + R"(<row><c x=")", "a", 600'000, R"("><v>1</v></c></row></sheetData></worksheet>)"});
    return seeds;
}
