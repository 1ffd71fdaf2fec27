#pragma once
// Member photos: one bitmap file per card in the folder VIPimage of the
// program folder, named after the card number + ".bmp". A card number comes
// from an operator and a stored file name from the account set, so both are
// checked before they become a path: no separators, no "..", no control
// characters, and the path must resolve inside VIPimage. Files are written to
// a temporary name and renamed, so a failed save leaves the old photo.
#include <QImage>
#include <QString>
#include <stdexcept>

class PhotoError : public std::runtime_error {
public:
    explicit PhotoError(const QString& message);
    QString text() const { return QString::fromUtf8(what()); }
};

namespace MemberPhoto {

// The folder VIPimage under the given program folder.
QString folder(const QString& appDir);
// "A001" -> "A001.bmp"; PhotoError when the card number cannot name a file.
QString fileNameFor(const QString& cardNo);
// True when a stored VIPImage value is a plain file name of the folder.
bool isPlainName(const QString& fileName);
// The full path of a stored VIPImage value inside VIPimage; PhotoError when
// the name is not plain or would leave the folder.
QString pathOf(const QString& appDir, const QString& fileName);
// The photo of a stored VIPImage value, or a null image when it is empty,
// not plain or missing.
QImage load(const QString& appDir, const QString& fileName);

// Pictures larger than this many pixels are refused as too large: a small
// file can declare a picture that takes gigabytes once decoded.
inline constexpr qint64 MaxPixels = 60ll * 1000 * 1000;
// Displayed photos are read up to this size whatever the option says.
inline constexpr qint64 MaxStoredBytes = 64ll * 1024 * 1024;

// Copies a picture file byte for byte as the card's photo; returns the file
// name. The file's size is checked before it is read: a file larger than
// maxBytes, or a picture beyond MaxPixels, is refused with its size named.
QString copyFromFile(const QString& appDir, const QString& source, const QString& cardNo, qint64 maxBytes);
// Saves a picture as the card's bitmap photo; returns the file name.
QString saveImage(const QString& appDir, const QImage& image, const QString& cardNo);
// Deletes the photo a stored VIPImage value names (nothing when empty or absent).
void remove(const QString& appDir, const QString& fileName);
// Moves a card's photo to the name of its new card number; returns the new
// file name (the old one when there is no file to move).
QString rename(const QString& appDir, const QString& fileName, const QString& newCardNo);

} // namespace MemberPhoto
