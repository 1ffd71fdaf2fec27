#pragma once
// An .xls, read by freexl in a short-lived child process.
#include "SheetReader.h"

namespace SheetReader::detail::Xls {

void read(const QString& path, const RowSink& sink);

} // namespace SheetReader::detail::Xls
