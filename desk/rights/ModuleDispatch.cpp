/*
 * Opens the window behind a module or report tag and refuses when the operator lacks the right for
 * it. A module tag passes the rights check, then the tag table, then the opener stored in
 * ModuleRegistry. A report tag passes the rights check, the row lookup in TReportBar and a search
 * for a window already open before the report opener runs. Both entries return nothing, so a
 * caller cannot tell a refusal from an opened window.
 */
#include "ModuleDispatch.h"

#include "FrmMain.h"
#include "ModuleRegistry.h"
#include "QuoletPublic.h"
#include "ReportBar.h"
#include "RightsRules.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <array>

namespace ModuleDispatch {

namespace {

// The size is written out, so a longer list fails to compile, while a shorter one is padded with
// 0, which IsModuleTag would then accept.
constexpr std::array<int, 21> ModuleTags{1001, 1002, 1003, 1004, 2001, 2002, 2003, 2004, 2005, 2006, 2007,
                                         2008, 2009, 3002, 3003, 3004, 3005, 3006, 3007, 3008, 9001};

constexpr int RightsOnlyTag = 9001;

void denied()
{
    golPub().ShowMsg(QStringLiteral("0011"));
}

// The MDI child whose name is the report's window name, if one is open.
QWidget* openReportWindow(TFrmMain& main, const QString& frmName)
{
    // An empty name must stop here, because widgets without an object name would all match it.
    if (frmName.isEmpty() || !main.mdiArea())
        return nullptr;
    for (QMdiSubWindow* sub : main.mdiArea()->subWindowList()) {
        if (sub->widget() && sub->widget()->objectName() == frmName)
            return sub;
    }
    return nullptr;
}

} // namespace

bool IsModuleTag(int tag)
{
    return std::find(ModuleTags.begin(), ModuleTags.end(), tag) != ModuleTags.end();
}

QString NotAvailableText()
{
    return QStringLiteral("该功能尚未提供");
}

void OpenModule(TFrmMain& main, int tag)
{
    if (!Rights::CheckRight(tag, false)) {
        denied();
        return;
    }
    // The right is checked first, so an unknown tag can still bring the refusal message before it
    // is dropped silently here.
    if (tag == RightsOnlyTag || !IsModuleTag(tag))
        return;
    const ModuleRegistry::Opener* open = ModuleRegistry::opener(tag);
    if (!open || !*open) {
        golPub().ShowText(NotAvailableText());
        return;
    }
    // A copy: the opener may re-register modules while its window runs.
    const ModuleRegistry::Opener run = *open;
    run(main, tag);

    // Runs once the opener has returned, which for a modal module means after its dialog has
    // closed.
    if (tag == 1001) {
        main.UpdateMarquee();
    } else if (tag == 1003) {
        golPub().LoadCompanyInfo();
        main.ShowBranch();
        main.UpdateMarquee();
    }
}

void OpenReport(TFrmMain& main, int tag)
{
    if (!Rights::CheckRight(tag, true)) {
        denied();
        return;
    }
    const std::optional<ReportDef> report = TReportBar::of(main).Lookup(tag);
    if (!report)
        return;   // no row or several rows: nothing happens
    if (QWidget* open = openReportWindow(main, report->FrmName)) {
        main.mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(open));
        open->raise();
        return;
    }
    const ModuleRegistry::ReportOpener& run = ModuleRegistry::reportOpener();
    if (!run) {
        golPub().ShowText(NotAvailableText());
        return;
    }
    run(main, *report);
}

} // namespace ModuleDispatch
