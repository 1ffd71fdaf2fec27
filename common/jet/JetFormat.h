#pragma once
// Jet's Format() for dates and numbers, and the text form of a number that
// Jet gives when it turns a number into text (CStr, &).
#include "JetDate.h"

#include <QString>

namespace JetFormat {

QString numberText(double v);
QString numberText(long long v);

// True when the pattern (or its named format) formats numbers rather than dates.
bool isNumberPattern(const QString& pattern);
QString formatDate(const JetDate::Parts& p, const QString& pattern);
QString formatNumber(double v, const QString& pattern);

} // namespace JetFormat
