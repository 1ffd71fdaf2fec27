/*
 * Turns card numbers into file names and stored names into paths, and reads, writes, deletes or
 * moves the bitmaps found there. Both ways of saving first build the name, then test or encode the
 * picture in memory, then resolve the path and replace the file in one step. Saving, deleting and
 * renaming report failure by throwing PhotoError, while load answers a bad name or an unreadable
 * picture with a null image. No state is kept here, so the caller has to store the file name that
 * comes back.
 */
#include "MemberPhoto.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSaveFile>

PhotoError::PhotoError(const QString& message)
    : std::runtime_error(message.toStdString())
{
}

namespace MemberPhoto {

namespace {

const QString kExt = QStringLiteral(".bmp");

bool hasControl(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return true;
    return false;
}

void writeAtomically(const QString& path, const QByteArray& bytes)
{
    // QSaveFile does not create directories, so the first photo of an installation needs the
    // folder made here.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile out(path);
    // Only commit() replaces the target. A failed open or a short write throws before it, and the
    // temporary file is discarded with the QSaveFile.
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw PhotoError(QStringLiteral("照片保存失败：%1").arg(out.errorString()));
}

QString megabytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// The picture's dimensions as its header states them, before any decoding.
void checkDimensions(QIODevice* device)
{
    // Reading the header moves the device, so callers seek back to 0 before decoding. A format
    // that does not state its size passes here and is left to the decoder.
    QImageReader reader(device);
    const QSize size = reader.size();
    // Widened before multiplying: 50000×50000 is 2,500,000,000, more than a 32-bit int holds.
    if (size.isValid() && qint64(size.width()) * size.height() > MaxPixels)
        throw PhotoError(QStringLiteral("图片太大（%1×%2 像素），不能超过 %3 万像素")
                             .arg(QString::number(size.width()), QString::number(size.height()),
                                  QString::number(MaxPixels / 10000)));
}

} // namespace

QString folder(const QString& appDir)
{
    return QDir(appDir).filePath(QStringLiteral("VIPimage"));
}

bool isPlainName(const QString& fileName)
{
    // Comparing with the trimmed text refuses leading and trailing blanks. The colon is refused
    // because it marks a drive on Windows.
    const QString n = fileName.trimmed();
    return !n.isEmpty() && n == fileName && !n.contains(u'/') && !n.contains(u'\\') && !n.contains(u':')
        && n != QStringLiteral(".") && !n.contains(QStringLiteral("..")) && !hasControl(n);
}

QString fileNameFor(const QString& cardNo)
{
    // The extension goes on before the test, so card "." becomes "..bmp" and is refused. An empty
    // number would give ".bmp", which is a plain name, hence its own test.
    const QString name = cardNo + kExt;
    if (cardNo.trimmed().isEmpty() || !isPlainName(name))
        throw PhotoError(QStringLiteral("卡号“%1”不能用作照片文件名（不能为空，不能含有 / \\ : .. 或控制字符）").arg(cardNo));
    return name;
}

QString pathOf(const QString& appDir, const QString& fileName)
{
    if (!isPlainName(fileName))
        throw PhotoError(QStringLiteral("照片文件名“%1”无效").arg(fileName));
    const QString dir = QDir::cleanPath(folder(appDir));
    const QString path = QDir::cleanPath(QDir(dir).filePath(fileName));
    // Both sides are made absolute, so a relative program folder compares correctly too.
    if (QFileInfo(path).absolutePath() != QFileInfo(dir).absoluteFilePath())
        throw PhotoError(QStringLiteral("照片文件名“%1”无效").arg(fileName));
    return path;
}

QImage load(const QString& appDir, const QString& fileName)
{
    if (!isPlainName(fileName))
        return {};
    const QString path = pathOf(appDir, fileName);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > MaxStoredBytes)
        return {};
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    try {
        // A photo that is only to be displayed must not stop the window, so the refusal becomes a
        // null image.
        checkDimensions(&f);
    } catch (const PhotoError&) {
        return {};
    }
    f.seek(0);
    QImageReader reader(&f);
    return reader.read();
}

QString copyFromFile(const QString& appDir, const QString& source, const QString& cardNo, qint64 maxBytes)
{
    const QString name = fileNameFor(cardNo);
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw PhotoError(QStringLiteral("无法读取图片文件：%1").arg(in.errorString()));
    // The size first: a file too large is never read.
    if (in.size() > maxBytes)
        throw PhotoError(QStringLiteral("图片文件有 %1，超过上限 %2（系统参数中可改）")
                             .arg(megabytes(in.size()), megabytes(maxBytes)));
    // One byte beyond the limit is enough to notice growth without reading the rest.
    const QByteArray bytes = in.read(maxBytes + 1);
    if (bytes.size() > maxBytes)   // grew while it was read
        throw PhotoError(QStringLiteral("图片文件超过上限 %1").arg(megabytes(maxBytes)));
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    checkDimensions(&buf);
    buf.seek(0);
    // Decoded only to prove it is a picture. The original bytes are what gets stored, so a file
    // named .bmp may hold another format.
    QImageReader reader(&buf);
    if (reader.read().isNull())
        throw PhotoError(QStringLiteral("所选文件不是图片"));
    writeAtomically(pathOf(appDir, name), bytes);
    return name;
}

QString saveImage(const QString& appDir, const QImage& image, const QString& cardNo)
{
    const QString name = fileNameFor(cardNo);
    if (image.isNull())
        throw PhotoError(QStringLiteral("没有可保存的照片"));
    // Encoded in memory first, so a failed encoding never touches the existing file.
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    if (!image.save(&buf, "BMP"))
        throw PhotoError(QStringLiteral("照片保存失败"));
    writeAtomically(pathOf(appDir, name), bytes);
    return name;
}

void remove(const QString& appDir, const QString& fileName)
{
    if (fileName.isEmpty())
        return;
    const QString path = pathOf(appDir, fileName);
    if (QFileInfo::exists(path) && !QFile::remove(path))
        throw PhotoError(QStringLiteral("照片文件无法删除：%1").arg(fileName));
}

QString rename(const QString& appDir, const QString& fileName, const QString& newCardNo)
{
    const QString target = fileNameFor(newCardNo);
    // An empty name stays empty, and "A001.bmp" for card A001 is returned without looking at the
    // disk.
    if (fileName.isEmpty() || fileName == target)
        return fileName.isEmpty() ? fileName : target;
    const QString from = pathOf(appDir, fileName);
    if (!QFileInfo::exists(from))
        return fileName;
    const QString to = pathOf(appDir, target);
    // QFile::rename does not overwrite, so a photo already under the new number has to go first.
    if (QFileInfo::exists(to))
        QFile::remove(to);
    if (!QFile::rename(from, to))
        throw PhotoError(QStringLiteral("照片文件无法改名：%1").arg(fileName));
    return target;
}

} // namespace MemberPhoto
