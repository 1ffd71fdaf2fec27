#pragma once
// The zip package of an .xlsx (through libzip): its parts by name, as
// entries for the XML reader.
#include <QString>
#include <memory>
#include <zip.h>

namespace SheetReader::detail {

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

class Package {
public:
    explicit Package(const QString& path);
    bool has(const QString& name) const;
    // A part's zip entry, for a reader of its own; the part must be there.
    zip_file_t* open(const QString& name) const;

private:
    QString m_path;
    ZipPtr m_zip;
};

} // namespace SheetReader::detail
