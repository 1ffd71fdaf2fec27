#include "SheetReaderBase.h"

#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <utility>

namespace SheetReader::detail {

namespace {

// The stop of the reading in hand on this thread (set by readRows for its call).
thread_local const std::atomic<bool>* t_stop = nullptr;

std::atomic<ReadingHook> g_hook = nullptr;

} // namespace

QString fileLabel(const QString& path)
{
    return QFileInfo(path).fileName();
}

// Serial day numbers of the workbook's calendar (1900 system: day 1 is
// 1900-01-01, with the phantom 1900-02-29; 1904 system: day 0 is 1904-01-01).
QDateTime fromSerial(double serial, bool date1904)
{
    const QDate base = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    double days = std::floor(serial);
    if (!date1904 && serial < 61)
        days += 1;   // before the phantom leap day
    const qint64 ms = qint64(std::llround((serial - std::floor(serial)) * 86400000.0));
    return QDateTime(base.addDays(qint64(days)), QTime(0, 0)).addMSecs(ms);
}

[[noreturn]] void damaged(const QString& path)
{
    throw SheetError(QStringLiteral("文件已损坏，无法读取：%1").arg(fileLabel(path)));
}

[[noreturn]] void tooDeep(const QString& path)
{
    throw SheetError(QStringLiteral("文件中的 XML 嵌套超过 %1 层，无法读取：%2")
                         .arg(QString::number(MaxXmlDepth), fileLabel(path)));
}

StopScope::StopScope(const std::atomic<bool>* stop) : m_outer(std::exchange(t_stop, stop)) {}

StopScope::~StopScope()
{
    t_stop = m_outer;
}

const std::atomic<bool>* currentStop()
{
    return t_stop;
}

void checkStop()
{
    if (const ReadingHook hook = g_hook.load(std::memory_order_relaxed))
        hook();
    if (t_stop && t_stop->load(std::memory_order_relaxed))
        throw Stopped{};
}

[[noreturn]] void beyondLimits(const QString& path)
{
    throw SheetError(QStringLiteral("文件中的单元格位置超出 Excel 的范围（%1 行、%2 列），无法读取：%3")
                         .arg(QString::number(MaxRows), QString::number(MaxColumns), fileLabel(path)));
}

bool isWholeDigits(const QString& s)
{
    const int start = s.startsWith(u'-') ? 1 : 0;
    if (s.size() <= start)
        return false;
    for (int i = start; i < s.size(); ++i)
        if (s[i] < u'0' || s[i] > u'9')
            return false;
    return true;
}

// A row's cells in column order; a cell repeated keeps the last.
RowCells inColumnOrder(RowCells cells)
{
    // Nearly always they come in order already.
    if (std::adjacent_find(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first >= b.first; })
        == cells.end())
        return cells;
    std::stable_sort(cells.begin(), cells.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    RowCells unique;
    unique.reserve(cells.size());
    for (auto& c : cells) {
        if (!unique.empty() && unique.back().first == c.first)
            unique.back() = std::move(c);
        else
            unique.push_back(std::move(c));
    }
    return unique;
}

} // namespace SheetReader::detail

void SheetReader::setReadingHook(ReadingHook hook)
{
    detail::g_hook = hook;
}
