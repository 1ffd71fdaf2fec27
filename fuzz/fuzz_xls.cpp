// Fuzz target: the .xls path. The file goes to freexl in a child process;
// whatever the child does, the desk's side must read a result or fail with
// SheetError. Seeds are workbooks made by the tests' own BIFF8 writer.
#include "SheetFuzz.h"

#include "XlsWriterSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <cstdint>
#include <cstdlib>
#include <unistd.h>

namespace {

QString scratchFile()
{
    return QDir::temp().filePath(QStringLiteral("fuzz_xls_%1.xls").arg(::getpid()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString path = scratchFile();
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        // The reader tells the kind by the first bytes: every input is an .xls.
        const QByteArray magic = QByteArray::fromHex("d0cf11e0a1b11ae1");
        const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
        f.write(bytes.startsWith(magic) ? bytes : magic + bytes);
    }
    readSheetAndRemove(path);
    return 0;
}

QList<QByteArray> fuzzSeeds()
{
    QList<QByteArray> seeds;
    const QString path = scratchFile();
    const XlsFixture::Rows sheets[] = {
        {{QStringLiteral("编号"), QStringLiteral("名称"), QStringLiteral("价格"), QStringLiteral("日期")},
         {QStringLiteral("IT01"), QStringLiteral("洗发"), 12.5, QDate(2026, 12, 17)},
         {QStringLiteral("IT02"), std::monostate{}, 6222020200112233.0, QDate(1900, 2, 28)}},
        {{QStringLiteral("a")}},
    };
    // Files on which freexl reads past its buffers (found by this target
    // under AddressSanitizer): each must be refused, the desk unharmed.
    QDirIterator crafted(QStringLiteral(MEMBER_SOURCE_DIR "/fuzz/corpus/xls"), QDir::Files);
    while (crafted.hasNext()) {
        QFile f(crafted.next());
        if (f.open(QIODevice::ReadOnly))
            seeds << f.readAll();
    }
    for (const XlsFixture::Rows& rows : sheets) {
        if (!XlsFixture::writeXls(path, rows))
            continue;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            seeds << f.readAll();
    }
    QFile::remove(path);
    return seeds;
}
