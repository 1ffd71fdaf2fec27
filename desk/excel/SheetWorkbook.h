#pragma once
// An .xlsx: the workbook, its relations, the shared strings and the styles,
// then the first worksheet's rows.
#include "SheetReader.h"

namespace SheetReader::detail {

void readXlsx(const QString& path, const RowSink& sink);

} // namespace SheetReader::detail
