#pragma once
// What the operator reads when a call to memberhub fails. memberhub and the
// connection speak English (the wire's texts, docs/protocol.md); the desk
// shows them in Chinese and writes the text itself to its error log
// (errorlog.ini, section PSetALog) beside it, where whoever looks after the
// site finds the detail.
#include <QString>

namespace ServerMessages {

// The Chinese text for a failure's message. A message that already holds
// Chinese (the desk's own, a check's first column) is its own text; an
// English one that is not known becomes a general failure that points to
// the error log.
QString operatorText(const QString& message);

// True when the message needs no translation (it holds Chinese, or nothing).
bool isChinese(const QString& message);

// Writes the message to errorlog.ini (PSetALog) under the desk's folder when
// the operator is shown another text for it.
void logDetail(const QString& message);

// Shows operatorText(message) in the desk's information box and logs the
// message beside it.
void show(const QString& message);

} // namespace ServerMessages
