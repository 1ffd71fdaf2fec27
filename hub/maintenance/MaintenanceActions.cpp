/*
 * Carries out the maintenance menu entries by combining scope guards with the service. Each entry
 * first raises the dialog-open flag; backup and restore then ask for a file, pause the ports and
 * run the copy through LongWork, while the others open a dialog. Guards undo their work in reverse
 * order of construction, so the order of the declarations is part of the behaviour.
 */
#include "MaintenanceActions.h"

#include "ErrorLog.h"
#include "FrmClearDB.h"
#include "FrmFDRight.h"
#include "FrmFixAccount.h"
#include "LongWork.h"

#include <QFileDialog>
#include <QMessageBox>

QString BackupFileDialogs::saveFileName()
{
    return QFileDialog::getSaveFileName(m_parent, QString(), QString(), MaintenanceText::BackupFilter);
}

QString BackupFileDialogs::openFileName()
{
    // getOpenFileName accepts only an existing file.
    return QFileDialog::getOpenFileName(m_parent, QString(), QString(), MaintenanceText::BackupFilter);
}

void MessageBoxSink::inform(const QString& text)
{
    QMessageBox::information(m_parent, QStringLiteral("提示"), text);
}

void MessageBoxSink::warn(const QString& text)
{
    QMessageBox::warning(m_parent, QStringLiteral("提示"), text);
}

MaintenanceActions::MaintenanceActions(QString programFolder, Host host, MessageSink& sink, FileChooser& files,
                                       LongWork& work, QWidget* parent)
    : m_service(std::move(programFolder))
    , m_host(std::move(host))
    , m_sink(sink)
    , m_files(files)
    , m_work(work)
    , m_parent(parent)
{
}

bool MaintenanceActions::failed(const QString& failureText, const std::exception& e) const
{
    // The log gets the technical detail, the operator only the readable text. The constant false
    // lets a catch block return this call directly.
    ErrorLog(m_service.errorLogFile(), QStringLiteral("FDServer")).write(failureText + MaintenanceText::loggedText(e));
    m_sink.warn(failureText + MaintenanceText::shownText(e));
    return false;
}

bool MaintenanceActions::backup()
{
    DialogOpen flag(m_host.setDialogOpen);
    const QString name = qrkFileName(m_files.saveFileName());
    if (name.isEmpty())
        return false;
    try {
        // The guard lives inside the try block, so the ports are open again before either the
        // failure or the success message waits for the operator.
        PortsPaused paused(m_host.listeners);
        m_work.run(QStringLiteral("正在备份数据..."), [&](const ProgressFn& progress) { m_service.backupTo(name, progress); });
    } catch (const std::exception& e) {
        return failed(MaintenanceText::BackupFailed, e);
    }
    m_sink.inform(MaintenanceText::BackupDone);
    return true;
}

bool MaintenanceActions::restore()
{
    DialogOpen flag(m_host.setDialogOpen);
    const QString name = qrkFileName(m_files.openFileName());
    if (name.isEmpty())
        return false;
    try {
        PortsPaused paused(m_host.listeners);
        // Declared after the port guard and so destroyed before it: the main connection is back
        // before clients can connect again.
        MainConnectionClosed closed(m_host.mainConnection, m_service.errorLogFile());
        m_work.run(QStringLiteral("正在恢复数据..."), [&](const ProgressFn& progress) { m_service.restoreFrom(name, progress); });
    } catch (const std::exception& e) {
        return failed(MaintenanceText::RestoreFailed, e);
    }
    m_sink.inform(MaintenanceText::RestoreDone);
    return true;
}

void MaintenanceActions::clearData()
{
    DialogOpen flag(m_host.setDialogOpen);
    PortsPaused paused(m_host.listeners);
    TFrmClearDB dialog(m_service, m_sink, m_parent);
    dialog.exec();
}

void MaintenanceActions::repair()
{
    DialogOpen flag(m_host.setDialogOpen);
    // The ports stay closed as long as the dialog is open, not just during the repair itself.
    PortsPaused paused(m_host.listeners);
    TFrmFixAccount dialog(m_service, m_host.mainConnection, m_sink, m_parent);
    dialog.exec();
}

void MaintenanceActions::branchRights()
{
    DialogOpen flag(m_host.setDialogOpen);
    TFrmFDRight dialog(m_service, m_sink, m_parent);
    dialog.exec();
}
