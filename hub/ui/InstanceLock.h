#pragma once
// The single-instance rule: an exclusive lock on a file in the program folder,
// held for the life of the process. The kernel drops it when the process ends
// however it ends, so no stale lock survives a crash.
#include <QString>

class InstanceLock {
public:
    static inline const QString AlreadyRunningMessage = QStringLiteral("The Socket Server is already running");
    static inline const QString Caption = QStringLiteral("Stelcor Socket Server");

    explicit InstanceLock(QString lockFilePath);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // "<program folder>/MEMBERHUBSOCKSRV.lock".
    static QString defaultPath();

    // False when another process holds the lock. Throws std::runtime_error
    // when the lock file cannot be opened at all.
    bool tryLock();
    bool isLocked() const { return m_fd >= 0 && m_locked; }

private:
    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
};
