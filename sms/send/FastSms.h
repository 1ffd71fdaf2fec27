#pragma once
// FastSMS.ini beside smsburst: one section per template, "0", "1", ...,
// keys TType (kind) and TContent (text). Line breaks in a text are stored as
// "\n" and a backslash as "\\", so a text comes back as it was saved. The
// file is replaced in one atomic step, so a crash leaves the old templates.
#include <QString>
#include <vector>

struct SmsTemplate {
    QString type;
    QString content;
};

namespace FastSms {

inline const QString FileName = QStringLiteral("FastSMS.ini");
QString path();   // "<program folder>/FastSMS.ini"

// Sections "0", "1", ... while they exist (a template with an empty kind
// does not end the list).
std::vector<SmsTemplate> Load(const QString& path);
// Throws std::runtime_error when the file cannot be written.
void Save(const QString& path, const std::vector<SmsTemplate>& templates);

QString EscapeText(const QString& text);
QString UnescapeText(const QString& stored);

} // namespace FastSms
