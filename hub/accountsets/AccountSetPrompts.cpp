/*
 * Binds the hooks to real Qt dialogs, the application object and the hub's failure log. The
 * lambdas capture nothing, so the returned struct can be copied and kept freely.
 */
#include "AccountSetPrompts.h"

#include "ui/HubStartup.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QMessageBox>

AccountSetPrompts AccountSetPrompts::standard()
{
    AccountSetPrompts p;
    // The parent is looked up at each call, so the box belongs to whichever window is active then.
    p.inform = [](const QString& text) { QMessageBox::information(QApplication::activeWindow(), QStringLiteral("提示"), text); };
    p.warn = [](const QString& text) { QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("警告"), text); };
    p.confirm = [](const QString& text) {
        // Escape counts as Cancel here, so dismissing the box yields false.
        return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("确认"), text, QMessageBox::Ok | QMessageBox::Cancel)
            == QMessageBox::Ok;
    };
    p.saveFile = [](const QString& folder) {
        // Creates missing parent folders too, so the dialog can open there.
        QDir().mkpath(folder);
        return QFileDialog::getSaveFileName(QApplication::activeWindow(), QStringLiteral("备份文件"), folder,
                                            QStringLiteral("cbt file (*.cbt)"));
    };
    p.openFile = [](const QString& folder) {
        return QFileDialog::getOpenFileName(QApplication::activeWindow(), QString(), folder, QStringLiteral("cbt file (*.cbt)"));
    };
    p.runDialog = [](QDialog& d) { return d.exec(); };
    p.log = [](const QString& text) { HubStartup::logFailure(text); };
    p.quit = [] { QApplication::quit(); };
    return p;
}
