/*
 * Gives the shift window a print handler that opens the print window with the shift's data set and
 * one text variable.
 */
#include "DeskPrint.h"

#include "FrmPrintDesign.h"
#include "shift/FrmBasePosBC.h"

namespace DeskPrint {

void install()
{
    TFrmBasePosBC::setPrintHandler([](QWidget* source, const QString& printId, const QString& variable,
                                      const QString& text) {
        Print::DataSetMap sets;
        // Without a session the print window opens with no data set.
        if (auto* shift = qobject_cast<TFrmBasePosBC*>(source); shift && shift->session())
            sets.emplace(QStringLiteral("CDBC"), &shift->session()->dataSet());
        ShowPrintDesign(printId, source, sets, {{variable, text}});
    });
}

} // namespace DeskPrint
