#include "SheetZip.h"

#include "SheetReaderBase.h"

#include <QFile>

namespace SheetReader::detail {

namespace {

// One part of the package, read as a stream.
class PartDevice : public QIODevice {
public:
    explicit PartDevice(zip_file_t* f) : m_f(f) { open(QIODevice::ReadOnly); }
    ~PartDevice() override { zip_fclose(m_f); }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const zip_int64_t n = zip_fread(m_f, data, zip_uint64_t(max));
        return n < 0 ? -1 : qint64(n);
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    zip_file_t* m_f;
};

} // namespace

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

std::unique_ptr<QIODevice> Package::stream(const QString& name) const
{
    if (!has(name))
        return {};
    zip_file_t* f = zip_fopen(m_zip.get(), name.toUtf8().constData(), 0);
    if (!f)
        damaged(m_path);
    return std::make_unique<PartDevice>(f);
}

zip_file_t* Package::open(const QString& name) const
{
    zip_file_t* f = zip_fopen(m_zip.get(), name.toUtf8().constData(), 0);
    if (!f)
        damaged(m_path);
    return f;
}

QByteArray Package::part(const QString& name) const
{
    const auto dev = stream(name);
    if (!dev)
        return {};
    constexpr qint64 MaxSmallPart = 16ll * 1024 * 1024;
    QByteArray bytes = dev->read(MaxSmallPart + 1);
    if (bytes.size() > MaxSmallPart)
        damaged(m_path);
    return bytes;
}

} // namespace SheetReader::detail
