#pragma once
// The main window's maintenance menu entries: "数据备份", "数据恢复",
// "数据操作", "修复数据库" and "分店权限". Each sets the dialog-open flag for
// its whole run; the entries that copy, replace or clear the file first close
// every listening port and end every connection, and reopen the ports that
// were open afterwards.
#include "MaintenanceHost.h"
#include "MaintenanceService.h"

#include <QPointer>
#include <QWidget>
#include <exception>

class LongWork;

// The file dialogs of backup and restore.
class FileChooser {
public:
    virtual ~FileChooser() = default;
    virtual QString saveFileName() = 0;   // empty when cancelled
    virtual QString openFileName() = 0;   // an existing file, empty when cancelled
};

// The file dialogs with the filter of backup files, under the toolkit's own
// (translated) captions, so the whole dialog reads Chinese.
class BackupFileDialogs : public FileChooser {
public:
    explicit BackupFileDialogs(QWidget* parent) : m_parent(parent) {}
    QString saveFileName() override;
    QString openFileName() override;

private:
    QPointer<QWidget> m_parent;
};

// Messages in message boxes over the given window.
class MessageBoxSink : public MessageSink {
public:
    explicit MessageBoxSink(QWidget* parent) : m_parent(parent) {}
    void inform(const QString& text) override;
    void warn(const QString& text) override;

private:
    QPointer<QWidget> m_parent;
};

class MaintenanceActions {
public:
    struct Host {
        ListenerControl* listeners = nullptr;
        MainConnection* mainConnection = nullptr;
        std::function<void(bool)> setDialogOpen;
    };

    MaintenanceActions(QString programFolder, Host host, MessageSink& sink, FileChooser& files, LongWork& work,
                       QWidget* parent = nullptr);

    const MaintenanceService& service() const { return m_service; }

    bool backup();        // "数据备份"
    bool restore();       // "数据恢复"
    void clearData();     // "数据操作": TFrmClearDB
    void repair();        // "修复数据库": TFrmFixAccount
    void branchRights();  // "分店权限": TFrmFDRight

private:
    // A failed backup or restore: its text and the reason logged and shown; false.
    bool failed(const QString& failureText, const std::exception& e) const;

    MaintenanceService m_service;
    Host m_host;
    MessageSink& m_sink;
    FileChooser& m_files;
    LongWork& m_work;
    QPointer<QWidget> m_parent;
};
