/*
 * Prepares a program directory for desk tests and drives the main window's login and tool bar.
 * Files and data are put under the given directory, keeping the layout of the source tree. The
 * login types into whichever widget has the focus, so the login form must hold it beforehand; with
 * no focused widget the keys go nowhere.
 */
#include "DeskComposition.h"

#include "FrmMain.h"
#include "Template.h"
#include "TestDir.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

void copyShippedFiles(const QString& appDir)
{
    const QString from = sourceDir() + QStringLiteral("/desk/files");
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString to = appDir + QLatin1Char('/') + QDir(from).relativeFilePath(file);
        QDir().mkpath(QFileInfo(to).path());
        // QFile::copy does not overwrite, so a copy from an earlier run has to go first.
        QFile::remove(to);
        QFile::copy(file, to);
    }
}

namespace {

void typeIntoFocus(const QString& text)
{
    if (QWidget* f = QApplication::focusWidget())
        QTest::keyClicks(f, text);
}

void pressInFocus(Qt::Key key)
{
    if (QWidget* f = QApplication::focusWidget())
        QTest::keyClick(f, key);
}

} // namespace

void typeLogin()
{
    typeIntoFocus(QStringLiteral("01"));
    pressInFocus(Qt::Key_Return);
    // What the number's Enter set going is done before the password is typed.
    for (int i = 0; i < 4; ++i) {
        // Handling one event can post others, hence several rounds before the focus is looked up
        // again.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    typeIntoFocus(QStringLiteral("admin"));
    pressInFocus(Qt::Key_Return);
}

// An action without data reads as 0, so tag 0 would match such actions too.
QToolButton* toolButton(TFrmMain& main, int tag)
{
    for (QToolBar* bar : main.findChildren<QToolBar*>())
        for (QAction* a : bar->actions())
            if (a->data().toInt() == tag)
                if (auto* b = qobject_cast<QToolButton*>(bar->widgetForAction(a)))
                    return b;
    return nullptr;
}

void placeAccountSetBeside(const QString& appDir)
{
    QDir(appDir).mkpath(QStringLiteral("Data"));
    // An existing file keeps its contents; only a missing one is built.
    if (!QFile::exists(appDir + QStringLiteral("/Data/QXData.db")))
        Schema::buildTemplate(appDir + QStringLiteral("/Data/QXData.db"));
    if (!QFile::exists(appDir + QStringLiteral("/INTMP.mdb")))
        Schema::buildColumnMap(appDir + QStringLiteral("/INTMP.mdb"));
}
