/*
 * Brings the local picture folder up to date with headquarters, using a small SQLite index of file
 * names and time stamps to fetch only what is new or changed. For each listed picture the index is
 * consulted first, then the picture is fetched, its name checked, the file saved and the index
 * updated, in that order. The transfer must already be connected to headquarters, as no connection
 * is made here.
 */
#include "ImageDownload.h"

#include "BranchTransfer.h"
#include "ErrorLog.h"
#include "ProgramFolder.h"
#include "TransferRows.h"
#include "TransferStatements.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <stdexcept>

ImageDownload::ImageDownload(BranchTransfer& transfer, QString programFolder)
    : m_transfer(transfer)
    , m_folder(std::move(programFolder))
{
}

// Returns the name unchanged, or an empty string when it is refused. Both separators count:
// "a/b.jpg" is cut to "b.jpg", differs from the input and is refused.
QString ImageDownload::checkedFileName(const QString& name)
{
    QString last = name;
    const qsizetype cut = std::max(last.lastIndexOf(QLatin1Char('/')), last.lastIndexOf(QLatin1Char('\\')));
    if (cut >= 0)
        last = last.mid(cut + 1);
    // A name with a folder part is refused, not shortened: it was never meant for this folder.
    if (last != name || !isSafeFileName(last))
        return {};
    return last;
}

int ImageDownload::run(const std::function<void(int, int)>& progress)
{
    SqliteDb::Options o;
    o.create = true;
    SqliteDb index(indexPath(), o);
    index.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS imglist (Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,"
                              " fileName VARCHAR(255) COLLATE NOCASE, iTime INTEGER)"));
    RemoteConnection& hq = m_transfer.headquarters();
    const Wire::RowSet listSet = hq.openProvider(QStringLiteral("DSPimgList"), TransferSql::Hq::ImageList, {});
    const HqRows list(listSet);
    QDir().mkpath(imageFolder());
    int written = 0;
    for (int i = 0; i < list.size(); ++i) {
        if (progress)
            progress(i + 1, list.size());
        const QString name = list.text(i, QStringLiteral("fileName"));
        const std::int64_t stamp = list.get(i, QStringLiteral("fTime")).toInt();
        const Value local = index.scalar(QStringLiteral("SELECT iTime FROM imglist WHERE fileName=?"), {name});
        // Tells a missing row from one whose iTime is null. Such a row is fetched again, and then
        // updated rather than inserted twice; the table has no unique constraint to prevent that.
        const bool known = index.scalar(QStringLiteral("SELECT count(*) FROM imglist WHERE fileName=?"), {name}).toInt() > 0;
        if (known && local.toInt() == stamp && !local.isNull())
            continue;
        const Wire::RowSet picSet = hq.openProvider(QStringLiteral("DSPimg"), TransferSql::Hq::Picture,
                                                    {list.get(i, QStringLiteral("Aut_ID"))});
        const HqRows pic(picSet);
        // Without exactly one row the index stays as it was, so a later run tries again.
        if (pic.size() != 1)
            continue;
        const QString fetched = pic.text(0, QStringLiteral("fileName"));
        const QString file = checkedFileName(fetched);
        if (file.isEmpty()) {
            const QString message = QStringLiteral("图片文件名不合法，未保存：") + fetched;
            m_transfer.log(message);
            ErrorLog(m_folder + QStringLiteral("/errorlog.ini"), QStringLiteral("FDServer")).write(message);
            continue;
        }
        // QSaveFile replaces the target only on commit, so a failed write keeps the previous
        // picture. The exception ends the run before this picture is indexed.
        QSaveFile out(imageFolder() + QLatin1Char('/') + file);
        if (!out.open(QIODevice::WriteOnly) || out.write(pic.get(0, QStringLiteral("imgFile")).toBlob()) < 0
            || !out.commit())
            throw std::runtime_error(("cannot write " + out.fileName()).toStdString());
        // The stamp comes with the picture, not from the list: if it changed from 5 to 6 between
        // the two queries, 6 is stored, matching the saved content.
        const std::int64_t fetchedStamp = pic.get(0, QStringLiteral("fTime")).toInt();
        if (known)
            index.execute(QStringLiteral("UPDATE imglist SET fileName=?, iTime=? WHERE fileName=?"),
                          {fetched, Value(fetchedStamp), name});
        else
            index.execute(QStringLiteral("INSERT INTO imglist (fileName, iTime) VALUES (?, ?)"), {fetched, Value(fetchedStamp)});
        ++written;
        QCoreApplication::processEvents();
    }
    return written;
}
