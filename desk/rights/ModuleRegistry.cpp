#include "ModuleRegistry.h"

#include "FrmMain.h"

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
    QHash<int, QPointer<QWidget>> windows;
    ModuleRegistry::ReportOpener report;
    ModuleRegistry::DesignerOpener designer;
};

Registry& registry()
{
    static Registry r;
    return r;
}

void bringToFront(QWidget* w)
{
    QWidget* frame = w;
    if (auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget())) {
        frame = sub;
        if (QMdiArea* area = sub->mdiArea())
            area->setActiveSubWindow(sub);
    }
    frame->show();
    frame->raise();
    w->activateWindow();
}

} // namespace

namespace ModuleRegistry {

void registerModule(int tag, Opener opener)
{
    registry().openers.insert(tag, std::move(opener));
}

void unregisterModule(int tag)
{
    registry().openers.remove(tag);
}

const Opener* opener(int tag)
{
    auto it = registry().openers.constFind(tag);
    return it == registry().openers.constEnd() ? nullptr : &it.value();
}

void registerMdiChild(int tag, WidgetFactory create, bool withTag)
{
    registerModule(tag, [tag, create = std::move(create), withTag](TFrmMain& main, int) {
        QPointer<QWidget>& slot = registry().windows[tag];
        if (!slot) {
            QWidget* w = create(main);
            if (!w)
                return;
            if (withTag)
                w->setProperty("Tag", tag);
            w->setAttribute(Qt::WA_DeleteOnClose);
            slot = w;
            if (main.mdiArea())
                main.mdiArea()->addSubWindow(w);
        }
        bringToFront(slot);
    });
}

void registerModal(int tag, DialogFactory create, bool withTag)
{
    registerModule(tag, [tag, create = std::move(create), withTag](TFrmMain& main, int) {
        std::unique_ptr<QDialog> dlg(create(main));
        if (!dlg)
            return;
        if (withTag)
            dlg->setProperty("Tag", tag);
        dlg->exec();
    });
}

QWidget* openWindow(int tag)
{
    return registry().windows.value(tag).data();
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
    registry().windows.clear();
    registry().report = nullptr;
    registry().designer = nullptr;
}

} // namespace ModuleRegistry
