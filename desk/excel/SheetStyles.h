#pragma once
// The styles part: which cell styles show their number as a date.
#include <QIODevice>
#include <QString>
#include <vector>

namespace SheetReader::detail {

// Per cell style (index of cellXfs): does its number format show a date?
std::vector<bool> dateStyles(QIODevice* part, const QString& path);

} // namespace SheetReader::detail
