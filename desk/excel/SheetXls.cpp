/*
 * Reads the first sheet of an .xls and hands its filled rows to a sink, with the parsing done in a
 * forked child. The read function calls runChild, which collects the child's bytes from a pipe and
 * returns nothing if the child did not exit with code 0. In the child, readInChild walks the sheet
 * and sends records through Out, and childMain closes the stream with a status. Back in the desk,
 * Input takes the stream apart and cellOf rebuilds the cells. The record layout is written down
 * twice, once per side, so a change to the writer needs the same change in the reader.
 */
#include "SheetXls.h"

#include "SheetReaderBase.h"

#include <QFile>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace SheetReader::detail {

// The .xls reader runs in a child process made for one file: freexl has
// read past its buffers on crafted files, and there that ends the child, not
// the desk. The child writes what it read to a pipe; the desk takes it only
// when the child ended normally, so a file is read whole or not at all.
namespace Xls {

// The last byte of the stream. NoSheet and Password get their own messages in read; any other
// value but Ok counts as damage.
enum Status : std::uint8_t { Ok = 0, Damaged = 1, NoSheet = 2, Password = 3 };

struct XlsHandle {
    const void* h = nullptr;
    ~XlsHandle()
    {
        if (h)
            freexl_close(h);
    }
};

// Buffered writes to the pipe; in the child only plain system calls.
class Out {
public:
    explicit Out(int fd) : m_fd(fd) {}
    ~Out() { flush(); }
    // Copies into the buffer and flushes when it is full, so a piece larger than 64 KiB goes out
    // in several writes, in order.
    void put(const void* data, std::size_t n)
    {
        const char* p = static_cast<const char*>(data);
        while (n > 0) {
            if (m_used == sizeof m_buf)
                flush();
            const std::size_t k = std::min(n, sizeof m_buf - m_used);
            std::memcpy(m_buf + m_used, p, k);
            m_used += k;
            p += k;
            n -= k;
        }
    }
    // Sends the raw bytes of the value. Input::get must ask for the same type; sizes and byte
    // order agree because both processes run the same program.
    template <typename T>
    void put(T v) { put(&v, sizeof v); }
    void flush()
    {
        std::size_t done = 0;
        while (done < m_used) {
            const ssize_t n = ::write(m_fd, m_buf + done, m_used - done);
            if (n < 0 && errno == EINTR)
                continue;
            // A failed write ends the child with code 1, and runChild then drops what had already
            // arrived.
            if (n <= 0)
                _exit(1);
            done += std::size_t(n);
        }
        m_used = 0;
    }

private:
    int m_fd;
    char m_buf[65536];
    std::size_t m_used = 0;
};

// Record: row (u32), column (u16), freexl cell type (u8), then a double or
// a text (u32 length, UTF-8). The end: column 0xFFFF and a status byte.
std::uint8_t readInChild(const char* file, Out& out)
{
    XlsHandle xls;
    if (freexl_open(file, &xls.h) != FREEXL_OK)
        return Damaged;
    unsigned int sheets = 0;
    if (freexl_get_info(xls.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
        return NoSheet;
    unsigned int password = 0;
    if (freexl_get_info(xls.h, FREEXL_BIFF_PASSWORD, &password) == FREEXL_OK && password == FREEXL_BIFF_OBFUSCATED)
        return Password;
    if (freexl_select_active_worksheet(xls.h, 0) != FREEXL_OK)
        return NoSheet;
    unsigned int rows = 0;
    unsigned short cols = 0;
    if (freexl_worksheet_dimensions(xls.h, &rows, &cols) != FREEXL_OK || rows > unsigned(MaxRows))
        return Damaged;
    for (unsigned int r = 0; r < rows; ++r) {
        for (unsigned short c = 0; c < cols; ++c) {
            FreeXL_CellValue v;
            if (freexl_get_cell_value(xls.h, r, c, &v) != FREEXL_OK)
                return Damaged;
            // Empty cells leave no record, so the reader goes by the row and column numbers and
            // not by a record's place.
            if (v.type == FREEXL_CELL_NULL)
                continue;
            // freexl counts from 0, the records from 1: r = 0, c = 2 is sent as row 1, column 3.
            out.put(std::uint32_t(r + 1));
            out.put(std::uint16_t(c + 1));
            out.put(std::uint8_t(v.type));
            switch (v.type) {
            case FREEXL_CELL_INT:
                out.put(double(v.value.int_value));
                break;
            case FREEXL_CELL_DOUBLE:
                out.put(v.value.double_value);
                break;
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
            case FREEXL_CELL_DATE:
            case FREEXL_CELL_DATETIME:
            case FREEXL_CELL_TIME: {
                const char* t = v.value.text_value ? v.value.text_value : "";
                const std::uint32_t n = std::uint32_t(std::strlen(t));
                out.put(n);
                out.put(t, n);
                break;
            }
            default:
                // Row, column and type are already sent here. cellOf takes no value for an
                // unlisted type, so the end record that follows still lines up.
                return Damaged;
            }
        }
    }
    return Ok;
}

[[noreturn]] void childMain(const char* file, int fd)
{
    // A file that makes the library loop or grow without end is stopped too.
    alarm(120);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
#if !defined(__SANITIZE_ADDRESS__) && !(defined(__has_feature) && __has_feature(address_sanitizer))
    // 2048 << 20 is 2 GiB of address space. AddressSanitizer reserves far more than that, so its
    // builds go without the limit.
    rlimit mem{2048ull << 20, 2048ull << 20};
    setrlimit(RLIMIT_AS, &mem);
#endif
    std::uint8_t status = Damaged;
    {
        // The block ends before _exit, which runs no destructors; otherwise the last bytes held in
        // Out would be lost.
        Out out(fd);
        status = readInChild(file, out);
        out.put(std::uint32_t(0));
        out.put(std::uint16_t(0xFFFF));
        out.put(status);
    }
    // Code 0 says that the stream is complete, not that the file was readable: that is in the
    // status byte. _exit also keeps the desk's exit handlers from running in the copy.
    _exit(0);
}

// What the child wrote, or empty when it did not end normally.
QByteArray runChild(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int fds[2];
    // O_CLOEXEC keeps both ends out of programs started meanwhile; a write end left open there
    // would keep the read below from seeing the end.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw SheetError(QStringLiteral("无法读取文件：%1").arg(fileLabel(path)));
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw SheetError(QStringLiteral("无法读取文件：%1").arg(fileLabel(path)));
    }
    if (pid == 0) {
        ::close(fds[0]);
        childMain(name.constData(), fds[1]);
    }
    ::close(fds[1]);
    // An .xls holds at most 65,536 x 256 cells; its text is bounded by the file.
    constexpr qsizetype MaxOutput = 512ll * 1024 * 1024;
    QByteArray bytes;
    bool tooLarge = false;
    bool stopped = false;
    char buf[65536];
    for (;;) {
        // A reading that may be stopped looks at its stop while the child works.
        if (const std::atomic<bool>* stop = currentStop()) {
            if (stop->load(std::memory_order_relaxed)) {
                stopped = true;
                ::kill(pid, SIGKILL);
                break;
            }
            // Waits at most 100 ms, then goes back to the stop check. A closed pipe sets POLLHUP,
            // so the end of the stream still reaches read.
            pollfd ready{fds[0], POLLIN, 0};
            if (::poll(&ready, 1, 100) == 0 || (ready.revents == 0))
                continue;
        }
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // Checked before the append, so bytes stays within 536,870,912 bytes.
        if (bytes.size() + n > MaxOutput) {
            tooLarge = true;
            ::kill(pid, SIGKILL);
            break;
        }
        bytes.append(buf, n);
    }
    ::close(fds[0]);
    // The child is waited for on all ways out of the loop, also after a kill, so that no zombie
    // stays behind.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Comes before the status check: a killed child has not exited normally, and a stop would
    // otherwise be reported as a damaged file.
    if (stopped)
        throw Stopped{};
    if (tooLarge || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return {};
    return bytes;
}

// Keeps references to the bytes and the path, so both must outlive it.
class Input {
public:
    Input(const QByteArray& b, const QString& path) : m_b(b), m_path(path) {}
    template <typename T>
    T get()
    {
        T v;
        take(&v, sizeof v);
        return v;
    }
    QString text()
    {
        const auto n = get<std::uint32_t>();
        // The length is compared with the bytes left before the text is made, so a wrong length
        // ends as damage and not as a read past the end.
        if (n > std::uint32_t(m_b.size() - m_pos))
            damaged(m_path);
        const QString t = QString::fromUtf8(m_b.constData() + m_pos, qsizetype(n));
        m_pos += n;
        return t;
    }

private:
    void take(void* to, std::size_t n)
    {
        if (qsizetype(n) > m_b.size() - m_pos)
            damaged(m_path);
        std::memcpy(to, m_b.constData() + m_pos, n);
        m_pos += qsizetype(n);
    }
    const QByteArray& m_b;
    const QString& m_path;
    qsizetype m_pos = 0;
};

// Must take exactly the value that readInChild wrote for the type, or the records after it are
// read from the wrong place.
Cell cellOf(std::uint8_t type, Input& in)
{
    Cell cell;
    switch (type) {
    case FREEXL_CELL_INT:
    case FREEXL_CELL_DOUBLE:
        cell.kind = Cell::Kind::Number;
        cell.number = in.get<double>();
        break;
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
        cell.kind = Cell::Kind::Text;
        cell.text = in.text();
        break;
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME: {
        const QString t = in.text();
        QDateTime d = QDateTime::fromString(t, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // A date without a time, such as 2024-03-05, fails the first format and becomes midnight
        // of that day. Text that fits neither format stays a text cell.
        if (!d.isValid())
            d = QDateTime(QDate::fromString(t, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
        cell.kind = d.isValid() ? Cell::Kind::Date : Cell::Kind::Text;
        cell.date = d;
        cell.text = t;
        break;
    }
    case FREEXL_CELL_TIME: {
        const QTime t = QTime::fromString(in.text(), QStringLiteral("HH:mm:ss"));
        cell.kind = Cell::Kind::Date;
        // A time without a day is put on day 0 of Excel's usual date count.
        cell.date = QDateTime(QDate(1899, 12, 30), t);
        break;
    }
    }
    return cell;
}

void read(const QString& path, const RowSink& sink)
{
    const QByteArray bytes = runChild(path);
    // Even an empty sheet gives an end record of 4 + 2 + 1 = 7 bytes, so no bytes at all means
    // that the child failed.
    if (bytes.isEmpty())
        damaged(path);
    // Checked whole before the first row is handed on.
    std::vector<std::pair<int, RowCells>> rows;
    Input in(bytes, path);
    for (;;) {
        const auto row = in.get<std::uint32_t>();
        const auto col = in.get<std::uint16_t>();
        const auto type = in.get<std::uint8_t>();
        // Looked at before the limits, which the end record's row 0 would fail.
        if (col == 0xFFFF) {
            if (type == NoSheet)
                throw SheetError(QStringLiteral("工作簿中没有工作表：%1").arg(fileLabel(path)));
            if (type == Password)
                throw SheetError(QStringLiteral("文件设有密码，无法读取：%1").arg(fileLabel(path)));
            if (type != Ok)
                damaged(path);
            break;
        }
        if (row < 1 || row > std::uint32_t(MaxRows) || col < 1 || col > MaxColumns)
            beyondLimits(path);
        // The child sends rows in rising order, so a new number opens a new entry and a smaller
        // one is damage. Cells in rows 1, 1 and 3 give two entries, the first with two cells.
        if (rows.empty() || rows.back().first != int(row)) {
            if (!rows.empty() && rows.back().first > int(row))
                damaged(path);
            rows.emplace_back(int(row), RowCells{});
        }
        Cell cell = cellOf(type, in);
        if (cell.kind != Cell::Kind::Empty)
            rows.back().second.emplace_back(int(col), std::move(cell));
    }
    for (auto& [row, cells] : rows)
        if (!cells.empty() && !sink(row, cells))
            return;
}

} // namespace Xls

} // namespace SheetReader::detail
