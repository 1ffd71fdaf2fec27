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
// - member lookup first (3003, 3004, 3005): the lookup prompt modally; only
//   when it is accepted, the module's dialog with the tag and the property
//   "MemberAut_ID" set to the member the prompt chose, modally, released.
// - single stay-on-top window without a tag (2009, 3006): one top-level
//   window kept above the others, brought to the front when opened again.
// Single windows are kept in MdiForms (keys "module:<tag>").
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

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
// The lookup prompt that runs before 3003-3005: shows the prompt modally
// and gives the chosen member's Aut_ID, or nothing when it was not accepted.
// The member-lookup window installs it; tests inject their own. Without one
// the module says "该功能尚未提供".
using MemberPrompt = std::function<std::optional<std::int64_t>(TFrmMain& main)>;
void setMemberPrompt(MemberPrompt prompt);
const MemberPrompt& memberPrompt();
// The module dialog made by `create` after an accepted prompt gets "Tag"
// and "MemberAut_ID" (also passed to create), then runs with exec().
using MemberDialogFactory = std::function<QDialog*(TFrmMain& main, std::int64_t memberAutId)>;
void registerMemberModal(int tag, MemberDialogFactory create);

// A single top-level window that stays on top, given no tag.
void registerStayOnTop(int tag, WidgetFactory create);

// The open single window of a tag, or null.
QWidget* openWindow(int tag);

// The report window (shown modally, released afterwards).
using ReportOpener = std::function<void(TFrmMain& main, const ReportDef& report)>;
void setReportOpener(ReportOpener opener);
const ReportOpener& reportOpener();

// The report designer (double click on the connection panel of the main
// window), shown modally and released; only a system operator opens it.
using DesignerOpener = std::function<void(TFrmMain& main)>;
void setReportDesignerOpener(DesignerOpener opener);
const DesignerOpener& reportDesignerOpener();

// Drops every registration (tests).
void clear();

} // namespace ModuleRegistry
