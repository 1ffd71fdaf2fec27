// Writes the database files that come with an installation into a program
// folder: the account-set template and branding for memberhub, the local
// files and column maps for memberdesk, the contacts file for smsburst.
//
//   mkfiles --hub DIR | --desk DIR | --sms DIR   (several may be given)
//
// Product files (template, branding, empty column map) are replaced by a
// fresh copy; files that collect a site's own data (dit.mdb with its bill
// counters and layouts, Mobile.db with contacts, the column maps) are written
// only when missing.
#include "PgSchema.h"
#include "Schema.h"
#include "Template.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <functional>

namespace {

enum class Mode { Replace, KeepExisting };

void write(const QString& path, Mode mode, const std::function<void(const QString&)>& build)
{
    if (QFileInfo::exists(path)) {
        if (mode == Mode::KeepExisting)
            return;
        // Build beside the old file, then swap, so a failed build keeps it.
        const QString fresh = path + QStringLiteral(".new");
        QFile::remove(fresh);
        build(fresh);
        QFile::remove(path);
        if (!QFile::rename(fresh, path))
            throw SchemaError(QStringLiteral("cannot replace %1").arg(path));
        return;
    }
    build(path);
}

// The PostgreSQL account-set template: the hand-written script and the
// catalogue's account-set tables.
void writePgTemplate(const QString& path)
{
    PgSchema::writeAccountSetTemplate(QStringLiteral(MEMBER_PG_TEMPLATE_SCRIPT), path);
}

void writeHub(const QString& dir)
{
    write(dir + QStringLiteral("/template/QXTemplate"), Mode::Replace, Schema::buildTemplate);
    QDir().mkpath(dir + QStringLiteral("/Template"));
    write(dir + QStringLiteral("/Template/Template"), Mode::Replace, writePgTemplate);
    // The rebuild copies exactly the tables listed: the list names every table of the template.
    const QStringList tables = PgSchema::accountSetTables(PgSchema::readScript(QStringLiteral(MEMBER_PG_TEMPLATE_SCRIPT)));
    write(dir + QStringLiteral("/tmp/Temp.db"), Mode::Replace, [&](const QString& p) { Schema::buildHubTempDb(p, tables); });
}

void writeDesk(const QString& dir)
{
    write(dir + QStringLiteral("/tmp/Temp.db"), Mode::Replace, Schema::buildTempDb);
    write(dir + QStringLiteral("/Report/dit.mdb"), Mode::KeepExisting, Schema::buildDitDb);
    write(dir + QStringLiteral("/INTMP.mdb"), Mode::Replace, [](const QString& p) { Schema::buildColumnMap(p); });
    for (const QString& table : Schema::columnMapTables())
        write(dir + QStringLiteral("/Exel/") + table + QStringLiteral(".zxl"), Mode::KeepExisting,
              [&](const QString& p) { Schema::buildColumnMap(p, table); });
}

void writeSms(const QString& dir)
{
    write(dir + QStringLiteral("/Data/Mobile.db"), Mode::KeepExisting, Schema::buildMobileDb);
    write(dir + QStringLiteral("/Tmp/Temp.db"), Mode::Replace, Schema::buildTempDb);
}

int usage()
{
    std::fputs("usage: mkfiles --hub DIR | --desk DIR | --sms DIR ...\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() % 2 != 0)
        return usage();
    try {
        for (int i = 0; i < args.size(); i += 2) {
            const QString dir = QDir(args[i + 1]).absolutePath();
            if (args[i] == QStringLiteral("--hub"))
                writeHub(dir);
            else if (args[i] == QStringLiteral("--desk"))
                writeDesk(dir);
            else if (args[i] == QStringLiteral("--sms"))
                writeSms(dir);
            else
                return usage();
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mkfiles: %s\n", e.what());
        return 1;
    }
    return 0;
}
