#pragma once
// The desk's data module TDM (one instance, DM()): the connection to memberhub
// that every desk data set uses, the shared value lists and the two local
// files beside the program.
#include "ClientDataSet.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"

#include <QObject>
#include <QString>
#include <memory>
#include <stdexcept>

// A local file (tmp/Temp.db, Report/dit.mdb) that is missing or cannot be
// opened: its message names the file, so it is never taken for a network failure.
class LocalFileError : public std::runtime_error {
public:
    LocalFileError(const QString& relativeName, const QString& reason);
    const QString& fileName() const { return m_file; }
    QString text() const { return QString::fromUtf8(what()); }

private:
    QString m_file;
};

class TDM : public QObject {
    Q_OBJECT
public:
    explicit TDM(QObject* parent = nullptr);
    ~TDM() override;

    // "Report\dit.mdb" and "tmp\Temp.db" relative to the program folder.
    static const QString DitFile;
    static const QString OEMFile;

    // The connection to memberhub (address, port and key are set by the
    // start-up before every attempt). Every desk data set is made on it.
    RemoteConnection SocketCon;

    // Value lists of S_Dit ("select * from S_Dit"), filtered by FieldName
    // where a list is needed; opened after login.
    ClientDataSet CDS_Dit;
    // Category lists ("select * from B_BaseType").
    ClientDataSet CDB_BaseType;

    // Local files. Open* closes the file first, then opens appDir + the
    // relative name; a missing or unreadable file throws LocalFileError.
    SqliteDb DBDitCon;   // Report/dit.mdb: bill counters, grid layouts, local branch
    SqliteDb OEMCon;     // tmp/Temp.db: branding table DBOEM
    void OpenDitCon(const QString& appDir);
    void OpenOEMCon(const QString& appDir);

    // Makes sure a temporary client data set of a routine is on SocketCon.
    ClientDataSet NewDataSet(const QString& provider = QStringLiteral("DPSQL"));
};

// The one data module; created on first use, released by ReleaseDM() (the
// program entry and the tests call it before the application object goes).
TDM& DM();
bool DMExists();
void ReleaseDM();
