#pragma once
// The file name a spreadsheet export writes: ".xlsx" kept, an old ".xls"
// replaced (the spreadsheet program would warn that the content does not
// match it), anything else gets ".xlsx" appended.
#include <QString>

QString XlsxFileName(const QString& chosen);
