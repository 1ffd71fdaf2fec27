#pragma once
// The rows of a worksheet part through the own XML reader.
#include "SheetXml.h"

namespace SheetReader::detail {

// The text of the element the reader stands on, with the text of its runs
// (<r><t>) and without phonetic guides (<rPh>).
std::string stringItem(PartXml& xml);

void readWorksheetRows(PartXml& xml, const QString& path, const SharedStrings& strings,
                       const std::vector<bool>& dates, bool date1904, const RowSink& sink);

} // namespace SheetReader::detail
