#pragma once
// The check both spreadsheet targets make: the file reads or is refused with
// SheetError; what reads lies within the format's limits. The file is removed.
#include "excel/SheetReader.h"

#include <QFile>
#include <algorithm>
#include <cstdlib>

inline void readSheetAndRemove(const QString& path)
{
    try {
        const SheetReader::Sheet s = SheetReader::readFirstSheet(path);
        if (s.rowCount() > SheetReader::MaxRows || s.columnCount() > SheetReader::MaxColumns)
            std::abort();
        for (int c = 1; c <= std::min(s.columnCount(), 64); ++c)
            s.at(2, c).toText();
        SheetReader::headerTitles(s);
    } catch (const SheetReader::SheetError&) {
    }
    QFile::remove(path);
}
