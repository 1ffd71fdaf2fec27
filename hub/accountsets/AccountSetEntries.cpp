/*
 * Ties the two hidden entries of the main window to their dialogs: connection values are read from
 * the settings store, an AccountSetManager is opened with them, and the window runs on that
 * manager until it is closed. A std::exception on this path ends in prompts.log and does not reach
 * the caller.
 */
#include "AccountSetEntries.h"

#include "AccountSetPlace.h"

#include "AccountSetManager.h"
#include "SettingsStore.h"
#include "SqliteDb.h"
#include "TFrmAccount.h"
#include "TFrmBNoManger.h"

#include <QDir>

namespace AccountSetEntries {

PgConn::Params connectionParams(const SettingsStore& store)
{
    PgConn::Params p;
    for (const char* key : { "host", "port", "user" }) {
        const QString v = store.readString(SettingsKey, QString::fromLatin1(key));
        // Empty values are left out so that libpq falls back to its own defaults, such as port
        // 5432.
        if (!v.isEmpty())
            p[QString::fromLatin1(key)] = v;
    }
    const QString password = store.readProtected(SettingsKey, QStringLiteral("password"));
    if (!password.isEmpty())
        p[QStringLiteral("password")] = password;
    p[QStringLiteral("dbname")] = store.readString(SettingsKey, QStringLiteral("dbname"), AccountSetPlace::CatalogueDatabase);
    return p;
}

QStringList rebuildTables(const QString& programFolder)
{
    SqliteDb db(QDir(programFolder).filePath(QStringLiteral("tmp/Temp.db")), SqliteDb::Options{ .readOnly = true });
    auto st = db.prepare(QStringLiteral("select Name from UpGradeTable order by ordernum"));
    QStringList out;
    while (st.step())
        out << st.value(0).toString();
    return out;
}

void openManager(const QString& programFolder, const AccountSetPrompts& prompts, QWidget* parent)
{
    try {
        // Declared before the window, which refers to it and therefore has to be destroyed first.
        AccountSetManager manager(connectionParams(SettingsStore::machine()), programFolder);
        TFrmAccount window(manager, [programFolder] { return rebuildTables(programFolder); }, prompts, parent);
        prompts.runDialog(window);
    } catch (const std::exception& e) {
        prompts.log(QString::fromUtf8(e.what()));
    }
}

void openBillNumbers(const QString& programFolder, const AccountSetPrompts& prompts, QWidget* parent)
{
    try {
        AccountSetManager manager(connectionParams(SettingsStore::machine()), programFolder);
        // On a server not yet used for account sets the catalogue is missing, and mainSet() would
        // fail on it.
        manager.ensureCatalogue();
        // The prefixes of the main set: the one the server works with.
        const auto main = manager.mainSet();
        TFrmBNoManger window(&manager, main ? main->dbName : QString(), prompts, parent);
        window.load();
        prompts.runDialog(window);
    } catch (const std::exception& e) {
        prompts.log(QString::fromUtf8(e.what()));
    }
}

} // namespace AccountSetEntries
