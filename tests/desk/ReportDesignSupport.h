#pragma once
// The report designer's editors as the tests fill them.
#include "reports/FrmRepDesign.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>

namespace ReportDesign {

inline void type(QLineEdit* e, const QString& text)
{
    e->setText(text);
    emit e->textEdited(text);
}

// A new report row typed into the editors.
inline void typeReport(TFrmRepDesign& w, const QString& tag, const QString& rid, const QString& frm, const QString& sql)
{
    w.AppendReport();
    type(w.edtTag, tag);
    type(w.edtRID, rid);
    type(w.edtRName, QStringLiteral("新报表"));
    type(w.edtFrmName, frm);
    w.memSQL0->setPlainText(sql);
    type(w.edtClass, QStringLiteral("会员分析"));
}

} // namespace ReportDesign
