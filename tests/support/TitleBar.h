#pragma once
// Whether a window's title bar shows its title whole: the window manager
// writes the title (followed by the program's display name when the program
// set one and the title does not end with it), beside an icon and three
// buttons, and cuts what does not fit.
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace TitleBar {

// Icon, minimise, maximise and close, with their margins.
constexpr int Buttons = 140;

// Without a display name of its own the platform appends nothing.
inline bool displayNameSet()
{
    return QApplication::applicationDisplayName() != QApplication::applicationName();
}

inline QString shownTitle(const QWidget& w)
{
    const QString program = QApplication::applicationDisplayName();
    if (w.windowTitle().isEmpty())
        return program;
    if (!displayNameSet() || w.windowTitle().endsWith(program))
        return w.windowTitle();
    return w.windowTitle() + QStringLiteral(" \u2014 ") + program;
}

// Pixels of the title that do not fit; 0 when it shows whole.
inline int cutBy(const QWidget& w)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return std::max(0, QFontMetrics(font).horizontalAdvance(shownTitle(w)) - (w.frameGeometry().width() - Buttons));
}

// Runs `inspect` on the next message box once it shows, then closes it.
inline void onMessageBox(std::function<void(QMessageBox&)> inspect)
{
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, [poll, inspect] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            poll->stop();
            poll->deleteLater();
            inspect(*box);
            box->done(0);
        }
    });
    poll->start(10);
}

} // namespace TitleBar
