#pragma once
// What the readers of a spreadsheet's parts share: the operator's messages
// for a file that cannot be read, the stop of the reading in hand, the
// workbook's calendar and the order of a row's cells.
#include "SheetReader.h"

#include <QDateTime>
#include <QString>
#include <atomic>
#include <cstdint>
#include <vector>

namespace SheetReader::detail {

QString fileLabel(const QString& path);

// Serial day numbers of the workbook's calendar (1900 system: day 1 is
// 1900-01-01, with the phantom 1900-02-29; 1904 system: day 0 is 1904-01-01).
QDateTime fromSerial(double serial, bool date1904);

[[noreturn]] void damaged(const QString& path);
[[noreturn]] void tooDeep(const QString& path);
[[noreturn]] void beyondLimits(const QString& path);

// Thrown where the reading looks at its stop; readRows ends quietly on it.
struct Stopped {};

// The stop of the reading in hand on this thread, set for one call.
class StopScope {
public:
    explicit StopScope(const std::atomic<bool>* stop);
    ~StopScope();
    StopScope(const StopScope&) = delete;
    StopScope& operator=(const StopScope&) = delete;

private:
    const std::atomic<bool>* m_outer;
};
const std::atomic<bool>* currentStop();
void checkStop();

bool isWholeDigits(const QString& s);

// A row's cells in column order; a cell repeated keeps the last.
RowCells inColumnOrder(RowCells cells);

// The shared string table in one block of text with the start of each item:
// a few bytes per string beside its text.
class SharedStrings {
public:
    // Far above any real workbook; a crafted one is refused, not held. An
    // item's start counts as two characters: millions of empty items too.
    static constexpr qsizetype MaxChars = 100ll * 1024 * 1024;

    void add(const QString& s, const QString& path)
    {
        if (m_text.size() + s.size() + 2 * qsizetype(m_starts.size() + 1) > MaxChars)
            throw SheetError(QStringLiteral("文件中的文字过多，无法读取：%1").arg(fileLabel(path)));
        m_starts.push_back(std::uint32_t(m_text.size()));
        m_text += s;
    }
    std::size_t size() const { return m_starts.size(); }
    QString at(std::size_t i) const
    {
        const qsizetype from = m_starts[i];
        const qsizetype to = i + 1 < m_starts.size() ? qsizetype(m_starts[i + 1]) : m_text.size();
        return m_text.mid(from, to - from);
    }

private:
    QString m_text;
    std::vector<std::uint32_t> m_starts;
};

} // namespace SheetReader::detail
