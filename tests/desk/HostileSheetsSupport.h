#pragma once
// Hostile .xlsx files for the readers of spreadsheets, each a sound workbook
// with one part made to cost: a document type whose entity expands two
// million times (in each part, and in an attribute), a hundred thousand
// attributes or namespace declarations on one element, an attribute of
// 64 MiB, three million entity declarations, a number format of 100,000
// "[", 65,000 number formats, a tag and a text of 15 MiB. Each is refused or
// read in memory that does not follow what the part would expand to;
// peakGrowthMiB measures the memory a step took at its peak.
#include "XlsWriterSupport.h"
#include "excel/SheetReader.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace HostileSheets {

struct Case {
    std::string what;
    std::function<bool(const QString& path)> write;
    bool read = false;   // a sound file of unusual size; otherwise refused
    qint64 mostMiB = 64;   // the memory its reading may take at its peak
};

inline QByteArray soundPart(const char* name)
{
    for (const auto& [n, content] : XlsFixture::soundXlsxParts())
        if (std::strcmp(n, name) == 0)
            return content;
    return {};
}

inline const QByteArray Declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";

// The part's root start tag, without the declaration.
inline QByteArray rootOpening(const char* name)
{
    const QByteArray sound = soundPart(name);
    const qsizetype root = sound.indexOf('<', sound.indexOf("?>"));
    return sound.mid(root, sound.indexOf('>', root) + 1 - root);
}

inline QByteArray rootClosing(const char* name)
{
    const QByteArray sound = soundPart(name);
    return sound.mid(sound.lastIndexOf("</"));
}

// One element in the part's root made of head + unit x count + tail.
inline Case inRoot(const std::string& what, const char* name, const QByteArray& prolog, const QByteArray& head,
                   const QByteArray& unit, qint64 count, const QByteArray& tail)
{
    return {what,
            [=](const QString& path) {
                return XlsFixture::writeXlsxRepeatedPart(
                    path, name, {Declaration + prolog + rootOpening(name) + head, unit, count, tail + rootClosing(name)});
            },
            false, 64};
}

inline Case generated(const char* what, const char* name, std::function<QByteArray()> part, bool read)
{
    return {what, [=](const QString& path) { return XlsFixture::writeXlsxParts(path, {{name, part()}}); }, read, 64};
}

inline std::vector<Case> made();

// The cases, each file made once in the process and copied where it is asked for.
inline std::vector<Case> cases()
{
    static QTemporaryDir cache;
    std::vector<Case> out = made();
    for (std::size_t i = 0; i < out.size(); ++i) {
        const QString kept = cache.filePath(QStringLiteral("case%1.xlsx").arg(i));
        out[i].write = [kept, make = out[i].write](const QString& path) {
            if (!QFile::exists(kept) && !make(kept))
                return false;
            QFile::remove(path);
            return QFile::copy(kept, path);
        };
    }
    return out;
}

inline std::vector<Case> made()
{
    const char* const parts[] = {"xl/worksheets/sheet1.xml", "xl/sharedStrings.xml", "xl/styles.xml", "xl/workbook.xml",
                                 "xl/_rels/workbook.xml.rels"};
    const QByteArray entity = "<!DOCTYPE x [<!ENTITY a \"" + QByteArray(4000, 'a') + "\">]>";
    std::vector<Case> out;
    for (const char* p : parts)
        out.push_back(inRoot(std::string("an entity expanded two million times in ") + p, p, entity, "<x>", "&a;",
                             2'000'000, "</x>"));
    out.push_back(inRoot("an entity in an attribute", "xl/styles.xml", entity, "<x a=\"", "&a;", 2'000'000, "\"/>"));
    out.push_back({"three million entity declarations",
                   [](const QString& path) {
                       return XlsFixture::writeXlsxRepeatedPart(
                           path, "xl/styles.xml",
                           {Declaration + "<!DOCTYPE x [", "<!ENTITY a \"x\">", 3'000'000,
                            "]>" + rootOpening("xl/styles.xml") + rootClosing("xl/styles.xml")});
                   },
                   false, 64});
    out.push_back(inRoot("a document type before the worksheet", "xl/worksheets/sheet1.xml", "<!DOCTYPE x>", {}, {}, 0,
                         "<sheetData/>"));
    const auto manyAttributes = [](const char* prefix, int count) {
        QByteArray b;
        for (int i = 0; i < count; ++i)
            b += ' ' + QByteArray(prefix) + QByteArray::number(i) + "=\"u" + QByteArray::number(i) + '"';
        return b;
    };
    out.push_back(generated("100,000 attributes on one element of the styles", "xl/styles.xml", [=] {
        return Declaration + rootOpening("xl/styles.xml") + "<x" + manyAttributes("a", 100'000) + "/>" +
               rootClosing("xl/styles.xml");
    }, false));
    out.push_back(generated("100,000 attributes on a cell", "xl/worksheets/sheet1.xml", [=] {
        return Declaration + rootOpening("xl/worksheets/sheet1.xml") + "<sheetData><row r=\"1\"><c r=\"A1\"" +
               manyAttributes("a", 100'000) + "><v>1</v></c></row></sheetData>" + rootClosing("xl/worksheets/sheet1.xml");
    }, false));
    out.push_back(generated("100,000 namespace declarations on the styles' root", "xl/styles.xml", [=] {
        QByteArray root = rootOpening("xl/styles.xml");
        root.insert(root.size() - 1, manyAttributes("xmlns:n", 100'000));
        return Declaration + root + rootClosing("xl/styles.xml");
    }, false));
    out.push_back(inRoot("an attribute of 64 MiB", "xl/styles.xml", {}, "<x a=\"", QByteArray(64, 'a'), 1 << 20, "\"/>"));
    out.push_back(generated("a number format of 100,000 \"[\"", "xl/styles.xml", [] {
        return Declaration + rootOpening("xl/styles.xml") + "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"" +
               QByteArray(100'000, '[') + "\"/></numFmts><cellXfs count=\"1\"><xf numFmtId=\"164\"/></cellXfs>" +
               rootClosing("xl/styles.xml");
    }, false));
    out.push_back(generated("65,000 number formats of 1,000 characters", "xl/styles.xml", [] {
        QByteArray b = Declaration + rootOpening("xl/styles.xml") + "<numFmts count=\"65000\">";
        const QByteArray code = "0.00" + QByteArray(996, '#');
        for (int i = 0; i < 65'000; ++i)
            b += "<numFmt numFmtId=\"" + QByteArray::number(164 + i) + "\" formatCode=\"" + code + "\"/>";
        return b + "</numFmts><cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\"/></cellXfs>" +
               rootClosing("xl/styles.xml");
    }, true));
    out.push_back(inRoot("a tag of 15 MiB", "xl/worksheets/sheet1.xml", {},
                         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\" x=\"", QByteArray(64, 'a'), 15 << 14,
                         "\"><is><t>标题</t></is></c></row></sheetData>"));
    out.back().read = true;
    out.push_back(inRoot("a text of 15 MiB", "xl/worksheets/sheet1.xml", {},
                         "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>", QByteArray(64, 'a'), 15 << 14,
                         "</t></is></c></row></sheetData>"));
    out.back().read = true;
    out.back().mostMiB = 256;   // the text itself is held, as a cell's text
    return out;
}

inline qint64 peakKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// How far the process's resident memory rose above where it stood while
// `step` ran (the kernel's peak is reset first).
inline qint64 peakGrowthMiB(const std::function<void()>& step)
{
    QFile reset(QStringLiteral("/proc/self/clear_refs"));
    if (reset.open(QIODevice::WriteOnly))
        reset.write("5");
    reset.close();
    const qint64 before = peakKiB();
    step();
    return (peakKiB() - before) / 1024;
}

// While it lives, every reading waits where it looks at its stop until
// released, at most five seconds, as over a part that is slow to read; a
// window that waited for the reading to end shows as waitedOut().
class SlowReading {
public:
    SlowReading()
    {
        s_release = false;
        s_waitedOut = false;
        SheetReader::setReadingHook(&hold);
    }
    ~SlowReading()
    {
        release();
        SheetReader::setReadingHook(nullptr);
    }
    SlowReading(const SlowReading&) = delete;
    SlowReading& operator=(const SlowReading&) = delete;
    void release() { s_release = true; }
    static bool waitedOut() { return s_waitedOut; }

private:
    static void hold()
    {
        for (int i = 0; i < 500 && !s_release; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!s_release)
            s_waitedOut = true;
    }
    static inline std::atomic<bool> s_release = false;
    static inline std::atomic<bool> s_waitedOut = false;
};

} // namespace HostileSheets
