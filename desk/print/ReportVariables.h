#pragma once
// The report variables every print template can use, set each time the
// print window is prepared: the company of the account set, this desk's
// local company, the company texts nothing fills (empty), and "wellcome".
#include <QList>
#include <QPair>
#include <QString>

class TQuoletPublic;

namespace ReportVariables {

inline const QString WelcomeText = QStringLiteral("欢迎光临");

QList<QPair<QString, QString>> from(const TQuoletPublic& pub);

} // namespace ReportVariables
