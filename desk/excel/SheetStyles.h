#pragma once
// The styles part: which cell styles show their number as a date. A
// number format's code is looked at once, as it is read, and only whether
// it shows a date is kept; a code longer than MaxFormatCode characters
// (Excel takes 255) or more than MaxFormats codes refuse the file.
#include "SheetZip.h"

#include <QString>
#include <QStringView>
#include <vector>

namespace SheetReader::detail {

inline constexpr int MaxFormatCode = 1000;
inline constexpr int MaxFormats = 65536;
// A workbook holds at most 64,000 cell styles.
inline constexpr int MaxCellStyles = 65536;

// Per cell style (index of cellXfs): does its number format show a date?
std::vector<bool> dateStyles(const Package& pkg, const QString& path);

// Letters of a date or time outside quoted text, escapes and brackets;
// elapsed times ([h], [mm], [ss]) are times too. One pass over the code.
bool isDateFormatCode(QStringView code);

} // namespace SheetReader::detail
