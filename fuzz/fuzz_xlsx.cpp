// Fuzz target: the .xlsx reader. The first byte chooses what the rest is:
// one XML part of an otherwise sound workbook (worksheet, shared strings,
// styles, workbook, relations) or, above that, the whole file. Any input must
// read or fail with SheetError, in memory that follows the cells present.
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
            seeds << QByteArray(1, char(PartCount)) + f.readAll();
        QFile::remove(path);
    }
    // References beyond the limits and far apart.
    seeds << QByteArray(1, 0) + QByteArray(R"(<worksheet><sheetData><row r="100000000"><c r="A100000000"><v>1</v></c></row><row r="5"><c r="ZZZ5"><v>2</v></c></row></sheetData></worksheet>)");
    return seeds;
}
