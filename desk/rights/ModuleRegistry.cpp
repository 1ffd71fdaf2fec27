/*
 * Keeps one process-wide table from module tag to opener and wraps window factories into openers
 * of that one shape. The register helpers only store a lambda; no window is made until the
 * dispatch runs it with the main window. Single windows go to MdiForms under a key built from the
 * tag, and openWindow uses the same key to find them. The report opener, the designer opener and
 * the member prompt are single slots in which the last one set wins.
 */
#include "ModuleRegistry.h"

#include "FrmBase.h"
#include "FrmMain.h"
#include "ModuleDispatch.h"
#include "QuoletPublic.h"

#include <QDialog>
#include <QHash>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace {

struct Registry {
    QHash<int, ModuleRegistry::Opener> openers;
    ModuleRegistry::ReportOpener report;
    ModuleRegistry::DesignerOpener designer;
    ModuleRegistry::MemberPrompt memberPrompt;
};

// The static is built on the first call, so registering works even from static initialisers of
// other source files.
Registry& registry()
{
    static Registry r;
    return r;
}

QString windowKey(int tag)
{
    return QStringLiteral("module:%1").arg(tag);
}

} // namespace

namespace ModuleRegistry {

void registerModule(int tag, Opener opener)
{
    // A second registration for the same tag replaces the first.
    registry().openers.insert(tag, std::move(opener));
}

void unregisterModule(int tag)
{
    registry().openers.remove(tag);
}

// The pointer leads into the hash and is good only until the table changes, so a caller that runs
// the opener should copy it first.
const Opener* opener(int tag)
{
    auto it = registry().openers.constFind(tag);
    return it == registry().openers.constEnd() ? nullptr : &it.value();
}

void registerMdiChild(int tag, WidgetFactory create, bool withTag)
{
    // The tag and factory are captured by value because the lambda outlives this call; the main
    // window comes in anew at each opening.
    registerModule(tag, [tag, create = std::move(create), withTag](TFrmMain& main, int) {
        MdiForms::showSingle(windowKey(tag), main.mdiArea(), [&]() -> QWidget* {
            QWidget* w = create(main);
            if (w && withTag)
                w->setProperty("Tag", tag);
            return w;
        });
    });
}

void registerModal(int tag, DialogFactory create, bool withTag)
{
    registerModule(tag, [tag, create = std::move(create), withTag](TFrmMain& main, int) {
        // The pointer deletes the dialog on return even if it has a parent, since a destroyed
        // QObject removes itself from its parent.
        std::unique_ptr<QDialog> dlg(create(main));
        if (!dlg)
            return;
        if (withTag)
            dlg->setProperty("Tag", tag);
        dlg->exec();
    });
}

void setMemberPrompt(MemberPrompt prompt)
{
    registry().memberPrompt = std::move(prompt);
}

const MemberPrompt& memberPrompt()
{
    return registry().memberPrompt;
}

void registerMemberModal(int tag, MemberDialogFactory create)
{
    registerModule(tag, [tag, create = std::move(create)](TFrmMain& main, int) {
        // A copy: the prompt may be replaced while it runs.
        const MemberPrompt prompt = registry().memberPrompt;
        // The prompt is read at opening time, so modules may be registered before it is installed.
        if (!prompt) {
            golPub().ShowText(ModuleDispatch::NotAvailableText());
            return;
        }
        const std::optional<std::int64_t> member = prompt(main);
        if (!member)
            return;
        std::unique_ptr<QDialog> dlg(create(main, *member));
        if (!dlg)
            return;
        dlg->setProperty("Tag", tag);
        // The cast gives QVariant a type it has a constructor for; std::int64_t is plain long on
        // some platforms.
        dlg->setProperty("MemberAut_ID", qint64(*member));
        dlg->exec();
    });
}

void registerStayOnTop(int tag, WidgetFactory create)
{
    registerModule(tag, [tag, create = std::move(create)](TFrmMain& main, int) {
        MdiForms::showSingle(windowKey(tag), nullptr, [&]() -> QWidget* {
            QWidget* w = create(main);
            // The flags are added to those the factory chose. They are set before the window is
            // handed back, because setWindowFlags hides a widget that is already visible.
            if (w)
                w->setWindowFlags(w->windowFlags() | Qt::Window | Qt::WindowStaysOnTopHint);
            return w;
        });
    });
}

QWidget* openWindow(int tag)
{
    return MdiForms::find(windowKey(tag));
}

void setReportOpener(ReportOpener opener)
{
    registry().report = std::move(opener);
}

const ReportOpener& reportOpener()
{
    return registry().report;
}

void setReportDesignerOpener(DesignerOpener opener)
{
    registry().designer = std::move(opener);
}

const DesignerOpener& reportDesignerOpener()
{
    return registry().designer;
}

void clear()
{
    registry().openers.clear();
    MdiForms::clear();
    registry().report = nullptr;
    registry().designer = nullptr;
    registry().memberPrompt = nullptr;
}

} // namespace ModuleRegistry
