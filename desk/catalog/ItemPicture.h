#pragma once
// Pictures of an item (B_Goods.img1 .. img3): the image file's bytes, kept
// as they are. A file that is not a picture Qt can read, or larger than
// MaxBytes (each picture travels whole in every row of the item list), is
// refused with a message that says why.
#include <QByteArray>
#include <QString>
#include <optional>

namespace ItemPicture {

inline constexpr qint64 MaxBytes = 1024 * 1024;   // 1 MB per picture

// Empty when the bytes may be stored, else the text shown to the operator.
QString Problem(const QByteArray& bytes);
// The file's bytes when they may be stored; otherwise the message is shown
// and nothing comes back.
std::optional<QByteArray> Load(const QString& path);

} // namespace ItemPicture
