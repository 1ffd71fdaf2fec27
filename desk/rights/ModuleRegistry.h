#pragma once
// Where the windows of the desk's modules plug into the module dispatch:
// each area registers the opener of its module tags once (at program start,
// or in a test), and OpenModule finds it here after the rights check. A tag
// of the module table without an opener shows "该功能尚未提供".
//
// Helpers for the two usual kinds of module window:
// - single MDI child: one window per tag inside the main window; opening it
//   again brings the same window to the front; closing frees it.
// - modal: a new dialog per opening, shown modally and released.
#include <QString>
#include <functional>

class TFrmMain;
class QWidget;
class QDialog;

// The columns of an S_Rep row that the report window receives.
struct ReportDef {
    int tag = 0;
    QString RID;
    QString RName;
    QString FrmName;
    QString SQL0;
    QString sDate;
    QString sWhere;
    QString sOrder;
    QString FDField;
};

namespace ModuleRegistry {

using Opener = std::function<void(TFrmMain& main, int tag)>;
void registerModule(int tag, Opener opener);
void unregisterModule(int tag);
const Opener* opener(int tag);

// The window is made by `create` with the main window as owner; the registry
// gives it the property "Tag" (unless withTag is false), adds it to the MDI
// area with delete-on-close and remembers it until it is destroyed.
using WidgetFactory = std::function<QWidget*(TFrmMain& main)>;
void registerMdiChild(int tag, WidgetFactory create, bool withTag = true);
// The dialog made by `create` is given "Tag" (unless withTag is false), run
// with exec() and deleted afterwards.
using DialogFactory = std::function<QDialog*(TFrmMain& main)>;
void registerModal(int tag, DialogFactory create, bool withTag = true);
// The open single window of a tag, or null.
QWidget* openWindow(int tag);

// The report window (shown modally, released afterwards).
using ReportOpener = std::function<void(TFrmMain& main, const ReportDef& report)>;
void setReportOpener(ReportOpener opener);
const ReportOpener& reportOpener();

// The report designer (double click on the connection panel of the main
// window), shown modally and released.
using DesignerOpener = std::function<void(TFrmMain& main)>;
void setReportDesignerOpener(DesignerOpener opener);
const DesignerOpener& reportDesignerOpener();

// Drops every registration (tests).
void clear();

} // namespace ModuleRegistry
