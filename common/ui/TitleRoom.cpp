#include "TitleRoom.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>
#include <QVariant>

namespace TitleRoom {

namespace {

// Icon, minimise, maximise and close buttons and the margins around them.
constexpr int Decoration = 150;

} // namespace

QString shownTitle(const QWidget& window)
{
    const QString title = window.windowTitle();
    // Only a display name the program set is appended; without one an empty
    // title shows the program's name.
    const QString program = QApplication::applicationDisplayName();
    const bool appended = !program.isEmpty() && program != QApplication::applicationName();
    if (!appended || title.endsWith(program))
        return title.isEmpty() ? program : title;
    return title.isEmpty() ? program : title + QStringLiteral(" \u2014 ") + program;
}

namespace {

class Windows : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Before the window works out its size on showing; a dialog that
        // changes its title while shown (one that adds its owner's) again.
        const bool shown = e->type() == QEvent::Show;
        if (!shown && e->type() != QEvent::WindowTitleChange)
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(o)) {
            if (shown)
                widen(*box);
        } else if (auto* dialog = qobject_cast<QDialog*>(o);
                   dialog && dialog->isWindow() && (shown || dialog->isVisible())) {
            widen(*dialog);
        }
        return false;
    }

private:
    // A dialog of a fixed width keeps it.
    static void widen(QDialog& dialog)
    {
        const int room = needed(dialog);
        if (dialog.minimumWidth() < room && dialog.maximumWidth() >= room)
            dialog.setMinimumWidth(room);
    }

    // A message box sizes itself from its layout: a spacer as wide as the
    // title needs, across the whole layout, keeps it that wide.
    static void widen(QMessageBox& box)
    {
        auto* grid = qobject_cast<QGridLayout*>(box.layout());
        if (!grid || box.property("titleRoom").toBool())
            return;
        const int room = needed(box) - box.contentsMargins().left() - box.contentsMargins().right()
            - grid->contentsMargins().left() - grid->contentsMargins().right();
        box.setProperty("titleRoom", true);
        grid->addItem(new QSpacerItem(room, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
};

} // namespace

int needed(const QWidget& window)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(shownTitle(window)) + Decoration;
}

void install(QApplication& app)
{
    if (app.findChild<Windows*>(QStringLiteral("titleRoom"), Qt::FindDirectChildrenOnly))
        return;
    auto* windows = new Windows(&app);
    windows->setObjectName(QStringLiteral("titleRoom"));
    app.installEventFilter(windows);
}

} // namespace TitleRoom
