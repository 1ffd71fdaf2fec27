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

// The title as the window manager shows it: with the program's name after it.
QString shownTitle(const QWidget& window)
{
    const QString title = window.windowTitle();
    const QString program = QApplication::applicationDisplayName();
    if (program.isEmpty() || title.endsWith(program))
        return title.isEmpty() ? program : title;
    return title.isEmpty() ? program : title + QStringLiteral(" \u2014 ") + program;
}

class Windows : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // Before the window works out its size on showing.
        if (e->type() != QEvent::Show)
            return false;
        if (auto* box = qobject_cast<QMessageBox*>(o))
            widen(*box);
        else if (auto* dialog = qobject_cast<QDialog*>(o); dialog && dialog->isWindow())
            widen(*dialog);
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
