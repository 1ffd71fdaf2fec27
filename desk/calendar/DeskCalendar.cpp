/*
 * Plugs the calendar windows into the desk through callbacks. Module numbers get factories that
 * the registry runs on demand, and the remaining hooks let base code open windows or export grids
 * without including these classes. Nothing is created during install itself.
 */
#include "DeskCalendar.h"

#include "DeskHooks.h"
#include "FrmBaseVIPAlter.h"
#include "FrmBaseVIPDate.h"
#include "FrmBaseVIPDateAlter.h"
#include "FrmBaseVIPDateEdit.h"
#include "FrmCDate.h"
#include "FrmMain.h"
#include "excel/FrmExcelInOut.h"
#include "rights/ModuleRegistry.h"

namespace DeskCalendar {

void install()
{
    ModuleRegistry::registerStayOnTop(3006, [](TFrmMain& main) { return new TFrmBaseVIPAlter(&main); });
    ModuleRegistry::registerStayOnTop(2009, [](TFrmMain& main) { return new TFrmBaseVIPDateAlter(&main); });
    ModuleRegistry::registerMdiChild(2008, [](TFrmMain& main) { return new TFrmBaseVIPDate(&main); });

    // After login: the reminder windows the options ask for, without a rights check.
    DeskHooks::setStartupWindowOpener([](TFrmMain& main, int tag) {
        // The lookup happens when the hook is called, so a tag with no opener is skipped without a
        // message.
        if (const ModuleRegistry::Opener* open = ModuleRegistry::opener(tag))
            (*open)(main, tag);
    });
    DeskHooks::setCalendarOpener([](TFrmMain& main, int) {
        MdiForms::showSingle<TFrmCDate>(main.mdiArea(), [&main] {
            auto* w = new TFrmCDate(&main);
            return w;
        });
    });

    // Saves the due window from depending on the editor; run is modal, so the hook returns once
    // the editor is closed.
    TFrmBaseVIPDateAlter::setAppointmentEditor([](QWidget* owner, qint64 id) { TFrmBaseVIPDateEdit::run(owner, id); });
    TFrmReminderBase::setGridExporter([](QWidget* owner, ListGrid& grid, const QString& name) {
        ExcelInOut::ShowExcelInOut(owner, grid, name, QString(), false);
    });
}

} // namespace DeskCalendar
