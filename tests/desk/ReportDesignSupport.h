#pragma once
// The report windows as the tests drive them: the designer's editors filled
// in, a run of the report window waited for.
#include "reports/FrmRep.h"
#include "reports/FrmRepDesign.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QString>
#include <QTest>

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

// A run's rows arrive through the window's event loop.
inline bool waitForRows(TFrmRep& w)
{
    return QTest::qWaitFor([&] { return !w.Fetching(); }, 20000);
}

} // namespace ReportDesign
