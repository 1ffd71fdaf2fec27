/*
 * Opens an .xlsx read-only through libzip and hands out its parts by name; a package or part that
 * does not open goes to damaged(), the former with no package left behind.
 */
#include "SheetZip.h"

#include "SheetReaderBase.h"

#include <QFile>

namespace SheetReader::detail {

Package::Package(const QString& path)
    : m_path(path)
{
    int err = 0;
    m_zip.reset(zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err));
    if (!m_zip)
        damaged(path);
}

bool Package::has(const QString& name) const
{
    return zip_name_locate(m_zip.get(), name.toUtf8().constData(), 0) >= 0;
}

zip_file_t* Package::open(const QString& name) const
{
    zip_file_t* f = zip_fopen(m_zip.get(), name.toUtf8().constData(), 0);
    if (!f)
        damaged(m_path);
    return f;
}

} // namespace SheetReader::detail
