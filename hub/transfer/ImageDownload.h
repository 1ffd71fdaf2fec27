#pragma once
// Changed pictures from headquarters' picture store into the folder "img"
// beside the program, with the local index imglist.sys (file name and the
// version stamp of the copy on disk). A file name from headquarters must be a
// plain file name: one with a folder part (or "." / "..") is refused and logged.
#include "SqliteDb.h"

#include <QString>
#include <functional>

class BranchTransfer;

class ImageDownload {
public:
    ImageDownload(BranchTransfer& transfer, QString programFolder);

    // The name a picture is stored under, or "" when the name is refused.
    static QString checkedFileName(const QString& fromHeadquarters);

    // "下载": returns the number of pictures written. progress(value, maximum).
    int run(const std::function<void(int, int)>& progress = {});
    QString indexPath() const { return m_folder + QStringLiteral("/imglist.sys"); }
    QString imageFolder() const { return m_folder + QStringLiteral("/img"); }

private:
    BranchTransfer& m_transfer;
    QString m_folder;
};
