/*
 * Creates the desk's data module on first use, gives its data sets their connection and queries,
 * and opens the two local SQLite files. The constructor opens nothing itself; callers open the
 * connection, the lists and the files later. Both files go through openLocal, which turns a
 * missing or unreadable one into LocalFileError.
 */
#include "DM.h"

#include <QDir>
#include <QFileInfo>

#include <memory>

const QString TDM::DitFile = QStringLiteral("Report/dit.mdb");
const QString TDM::OEMFile = QStringLiteral("tmp/Temp.db");

LocalFileError::LocalFileError(const QString& relativeName, const QString& reason)
    : std::runtime_error(QStringLiteral("无法打开本地文件 %1：%2").arg(QDir::toNativeSeparators(relativeName), reason).toStdString())
    , m_file(relativeName)
{
}

TDM::TDM(QObject* parent)
    : QObject(parent)
    , CDS_Dit(SocketCon, QStringLiteral("DPSQL"))
    , CDB_BaseType(SocketCon, QStringLiteral("DPSQL"))
{
    CDS_Dit.setCommandText(QStringLiteral("select * from S_Dit"));
    CDB_BaseType.setCommandText(QStringLiteral("select * from B_BaseType"));
}

TDM::~TDM()
{
    // The data sets refer to the connection; close them before it goes.
    CDS_Dit.close();
    CDB_BaseType.close();
    // Cuts signals to this object first, so closing the connection cannot call back into a module
    // being destroyed.
    SocketCon.disconnect(this);
    SocketCon.close();
}

namespace {

SqliteDb openLocal(const QString& appDir, const QString& relative)
{
    const QString path = QDir(appDir).filePath(relative);
    // Checked before opening, so a missing file gets its own reason instead of SQLite's.
    if (!QFileInfo::exists(path))
        throw LocalFileError(relative, QStringLiteral("文件不存在"));
    try {
        SqliteDb db(path);
        // An unreadable or foreign file fails here rather than at the first query.
        db.scalar(QStringLiteral("select count(*) from sqlite_master"));
        return db;
    } catch (const SqliteError& e) {
        throw LocalFileError(relative, e.text());
    }
}

std::unique_ptr<TDM>& holder()
{
    static std::unique_ptr<TDM> dm;
    return dm;
}

} // namespace

void TDM::OpenDitCon(const QString& appDir)
{
    // If openLocal throws, the assignment is skipped and DBDitCon stays closed rather than on the
    // previous file.
    DBDitCon.close();
    DBDitCon = openLocal(appDir, DitFile);
}

void TDM::OpenOEMCon(const QString& appDir)
{
    OEMCon.close();
    OEMCon = openLocal(appDir, OEMFile);
}

ClientDataSet TDM::NewDataSet(const QString& provider)
{
    return ClientDataSet(SocketCon, provider);
}

TDM& DM()
{
    auto& dm = holder();
    if (!dm)
        dm = std::make_unique<TDM>();
    return *dm;
}

bool DMExists()
{
    return bool(holder());
}

void ReleaseDM()
{
    // Leaves the holder null: a later DM() builds a new module, and references taken earlier
    // dangle.
    holder().reset();
}
