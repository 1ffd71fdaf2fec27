/*
 * Shared answers to key presses: which Enter counts as plain, what Escape does in an entry field,
 * whether a widget belongs to a grid, and opening the help file. The functions keep no state of
 * their own.
 */
#include "WindowKeys.h"

#include "QuoletPublic.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QUrl>

namespace WindowKeys {

bool isPlainEnter(const QKeyEvent& e)
{
    return (e.key() == Qt::Key_Return || e.key() == Qt::Key_Enter) && !(e.modifiers() & ~Qt::KeypadModifier);
}

bool escapeClearsThenCloses(QDialog& dialog, QLineEdit* edit, QObject* watched, QEvent* e)
{
    // The event type is tested before the cast, because only a KeyPress is known to be a QKeyEvent
    // here.
    if (watched != edit || e->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape)
        return false;
    if (edit->text().isEmpty())
        dialog.reject();
    else
        edit->clear();
    return true;
}

bool insideItemView(const QWidget* w)
{
    // Starts at w itself, so the view counts as well as its cell editors; a null w gives false.
    for (; w; w = w->parentWidget())
        if (qobject_cast<const QAbstractItemView*>(w))
            return true;
    return false;
}

void openHelpFile(const QString& name)
{
    const QString file = QDir(golPub().AppDir).filePath(name);
    if (!QFileInfo::exists(file))
        golPub().ShowText(QStringLiteral("没有找到帮助文件：%1").arg(QDir::toNativeSeparators(file)));
    else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(file)))
        golPub().ShowText(QStringLiteral("没有可以打开帮助文件的程序：%1").arg(QDir::toNativeSeparators(file)));
}

} // namespace WindowKeys
