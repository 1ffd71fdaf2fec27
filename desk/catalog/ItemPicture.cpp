/*
 * Decides whether a file may be stored as an item picture. Load reads the bytes and hands them to
 * Problem, whose text is empty for an acceptable picture; otherwise Load shows that text and
 * returns nothing.
 */
#include "ItemPicture.h"

#include "QuoletPublic.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>

namespace ItemPicture {

QString Problem(const QByteArray& bytes)
{
    // Tested before decoding: 1048576 bytes still pass, 1048577 do not.
    if (bytes.size() > MaxBytes)
        return QStringLiteral("图片文件不能大于 1 MB，请缩小后再选择！");
    QBuffer buf;
    buf.setData(bytes);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf);
    // canRead looks only at the format, so read decodes the whole image to catch damaged content.
    // An empty file, or a failed read in Load, ends here too.
    if (bytes.isEmpty() || !reader.canRead() || reader.read().isNull())
        return QStringLiteral("所选文件不是可以识别的图片（JPG、PNG、BMP、GIF），不能保存！");
    return QString();
}

std::optional<QByteArray> Load(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        golPub().ShowText(QStringLiteral("无法读取图片文件：") + path);
        return std::nullopt;
    }
    // Read one byte past the limit: enough to tell that it is too large.
    const QByteArray bytes = f.read(MaxBytes + 1);
    if (const QString why = Problem(bytes); !why.isEmpty()) {
        golPub().ShowText(why);
        return std::nullopt;
    }
    return bytes;
}

} // namespace ItemPicture
