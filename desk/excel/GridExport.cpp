/*
 * Writes a Sheet to an .xlsx file through libxlsxwriter. sheetOf copies titles, widths, kinds and
 * footers from the grid but leaves the rows behind two callbacks that read the model, so the model
 * must live and keep its rows until write has returned. write takes the cells in blocks, tries
 * writeView on the raw stored form and passes what that declines to writeCell as a Value; the two
 * must agree on how a given cell looks in the file. The output grows under a temporary name, and
 * an early exit removes it.
 */
#include "GridExport.h"

#include "XlsxName.h"

#include "kit/ListGrid.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QStringEncoder>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <xlsxwriter.h>

namespace GridExport {

namespace {

// Display settings win over storage: a Double field whose column has money or gridMoney set is
// exported as Money, not Number. A column with no source, or whose field the source does not know,
// gets FieldType::Unknown and ends up as Text.
Column::Kind kindOf(const GridModel& m, int column)
{
    const GridColumn& c = m.column(column);
    if (c.money || c.gridMoney)
        return Column::Kind::Money;
    const GridSource* src = m.source();
    const int f = src ? src->fieldIndex(c.field) : -1;
    switch (f < 0 ? FieldType::Unknown : src->fieldType(f)) {
    case FieldType::AutoInc:
    case FieldType::Integer:
        return Column::Kind::Integer;
    case FieldType::Double:
        return Column::Kind::Number;
    case FieldType::Currency:
        return Column::Kind::Decimal;
    case FieldType::DateTime:
        return Column::Kind::Date;
    case FieldType::Boolean:
        return Column::Kind::Flag;
    default:
        return Column::Kind::Text;
    }
}

struct WorkbookDeleter {
    void operator()(lxw_workbook* wb) const { lxw_workbook_free(wb); }
};
using WorkbookPtr = std::unique_ptr<lxw_workbook, WorkbookDeleter>;

// A cell holds at most 32,767 characters; a longer memo is cut there.
constexpr int MaxCellChars = 32767;

// The cut counts UTF-16 units and comes before the conversion: 32,767 Chinese characters pass
// whole although they take 98,301 bytes in UTF-8. utf8Of has to cut at the same place.
QByteArray cellText(const QString& s)
{
    return (s.size() > MaxCellChars ? s.left(MaxCellChars) : s).toUtf8();
}

lxw_datetime toLxw(const QDateTime& d)
{
    const QDate date = d.date();
    const QTime t = d.time();
    return lxw_datetime{date.year(), date.month(), date.day(), t.hour(), t.minute(), t.second() + t.msec() / 1000.0};
}

// The workbook owns these formats, so the pointers are good only until it is closed or freed.
struct Formats {
    lxw_format* header = nullptr;
    lxw_format* money = nullptr;
    lxw_format* decimal = nullptr;
    lxw_format* integer = nullptr;
    lxw_format* date = nullptr;
    lxw_format* dateTime = nullptr;
    lxw_format* footer = nullptr;
    lxw_format* footerMoney = nullptr;
    lxw_format* footerDecimal = nullptr;
};

Formats makeFormats(lxw_workbook* wb)
{
    // The grid's money display "￥#0.00" with the sign before the symbol.
    static const char* MoneyFormat = "\"\xEF\xBF\xA5\"0.00;-\"\xEF\xBF\xA5\"0.00";
    Formats f;
    f.header = workbook_add_format(wb);
    format_set_bold(f.header);
    format_set_align(f.header, LXW_ALIGN_CENTER);
    f.money = workbook_add_format(wb);
    format_set_num_format(f.money, MoneyFormat);
    f.decimal = workbook_add_format(wb);
    format_set_num_format(f.decimal, "0.00");
    f.integer = workbook_add_format(wb);
    format_set_num_format(f.integer, "0");
    f.date = workbook_add_format(wb);
    format_set_num_format(f.date, "yyyy-mm-dd");
    f.dateTime = workbook_add_format(wb);
    format_set_num_format(f.dateTime, "yyyy-mm-dd hh:mm:ss");
    f.footer = workbook_add_format(wb);
    format_set_bold(f.footer);
    f.footerMoney = workbook_add_format(wb);
    format_set_bold(f.footerMoney);
    format_set_num_format(f.footerMoney, MoneyFormat);
    f.footerDecimal = workbook_add_format(wb);
    format_set_bold(f.footerDecimal);
    format_set_num_format(f.footerDecimal, "0.00");
    return f;
}

void check(lxw_error e, const char* what)
{
    // A cell the format cannot hold is cut or skipped above; anything else is a failure.
    if (e != LXW_NO_ERROR)
        throw ExportError(std::string(what) + ": " + lxw_strerror(e));
}

// Takes a value in whatever form it has. In the switch, return means the cell is finished, while
// break hands it to the text branch at the end, so a value that does not fit its column is kept as
// text instead of being lost.
void writeCell(lxw_worksheet* ws, lxw_row_t r, lxw_col_t c, Column::Kind kind, const Value& v, const Formats& f,
               bool footer)
{
    if (v.isNull())
        return;
    switch (kind) {
    case Column::Kind::Money:
    case Column::Kind::Decimal: {
        lxw_format* fmt = kind == Column::Kind::Money ? (footer ? f.footerMoney : f.money)
                                                      : (footer ? f.footerDecimal : f.decimal);
        // Text that Currency::parse accepts still becomes a number that can be summed; other text
        // goes out as it is.
        if (v.isText() && !Currency::parse(v.toString()))
            break;
        check(worksheet_write_number(ws, r, c, v.toCurrency().toDouble(), fmt), "number");
        return;
    }
    case Column::Kind::Integer:
        // Text is not converted here: "007" in an integer column keeps its zeros.
        if (v.isText())
            break;
        check(worksheet_write_number(ws, r, c, double(v.toInt()), footer ? f.footer : f.integer), "number");
        return;
    case Column::Kind::Number:
        if (v.isText())
            break;
        check(worksheet_write_number(ws, r, c, v.toDouble(), footer ? f.footer : nullptr), "number");
        return;
    case Column::Kind::Date: {
        const QDateTime d = v.toDateTime();
        // Spreadsheet serial dates begin in 1900, so an earlier date is written as text.
        if (!d.isValid() || d.date().year() < 1900)
            break;
        lxw_datetime dt = toLxw(d);
        check(worksheet_write_datetime(ws, r, c, &dt, d.time() == QTime(0, 0) ? f.date : f.dateTime), "date");
        return;
    }
    case Column::Kind::Flag:
        if (footer)
            break;
        if (v.toBool())
            check(worksheet_write_string(ws, r, c, "\xE2\x88\x9A", nullptr), "text");   // √
        return;
    case Column::Kind::Text:
        break;
    }
    const QString text = footer ? v.toString() : (v.isCurrency() ? v.toCurrency().toString(2) : v.toString());
    if (text.isEmpty())
        return;
    check(worksheet_write_string(ws, r, c, cellText(text).constData(), footer ? f.footer : nullptr), "text");
}

// The UTF-8 of a text cell into a reusable buffer, terminated, cut as
// cellText cuts; the same bytes QString::toUtf8 gives.
const char* utf8Of(const char16_t* text, qsizetype length, std::vector<char>& buffer, QStringEncoder& encoder)
{
    // Three bytes per UTF-16 unit is the worst case, since a surrogate pair takes four bytes for
    // its two units; the extra byte is the terminator. For "AB中" 10 bytes are reserved and 6 used:
    // A and B are copied directly, and the encoder takes over at the first non-ASCII unit. The
    // next call overwrites the buffer, which works because libxlsxwriter copies the string.
    length = std::min<qsizetype>(length, MaxCellChars);
    buffer.resize(std::size_t(length) * 3 + 1);
    char* out = buffer.data();
    qsizetype i = 0;
    while (i < length && text[i] < 0x80)
        *out++ = char(text[i++]);
    if (i < length)
        out = encoder.appendToBuffer(out, QStringView(text + i, length - i));
    *out = '\0';
    return buffer.data();
}

// Whether the local clock keeps one offset through a day: its dates and
// times then read back exactly as stored, with no QDateTime (whose local
// time asks the C library for the zone on every call) per cell.
class PlainDays {
public:
    // Compares midnight at both ends of the day. When the clock goes forward or back the two
    // offsets differ, and where midnight itself is skipped the start time is not 00:00; both count
    // as not plain. The answer is cached, so many rows on one date cost one test.
    bool plain(const QDate& day)
    {
        const auto it = m_days.constFind(day.toJulianDay());
        if (it != m_days.constEnd())
            return it.value();
        const QDateTime start(day, QTime(0, 0));
        const QDateTime next(day.addDays(1), QTime(0, 0));
        const bool plain = start.isValid() && next.isValid() && start.time() == QTime(0, 0) &&
                           next.time() == QTime(0, 0) && start.offsetFromUtc() == next.offsetFromUtc();
        m_days.insert(day.toJulianDay(), plain);
        return plain;
    }

private:
    QHash<qint64, bool> m_days;
};

// Lives for one write call, so the buffer keeps its capacity from cell to cell. The encoder is
// stateless so that a broken surrogate at the end of one text cannot carry into the next.
struct Writer {
    std::vector<char> buffer;
    QStringEncoder encoder{QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
    PlainDays days;
};

// A cell read straight from the rows, written as writeCell writes its
// Value; false for the combinations left to writeCell.
bool writeView(lxw_worksheet* ws, lxw_row_t r, lxw_col_t c, Column::Kind kind, const RowStore::CellView& v,
               const Formats& f, Writer& w)
{
    using V = RowStore::CellView::Kind;
    // A null is finished by writing nothing. Each false below is returned before anything is
    // written, so the caller can still pass the cell to writeCell.
    if (v.kind == V::Null)
        return true;
    switch (kind) {
    case Column::Kind::Money:
    case Column::Kind::Decimal:
        if (v.kind != V::Currency)
            return false;
        check(worksheet_write_number(ws, r, c, Currency::fromUnits(v.i).toDouble(),
                                     kind == Column::Kind::Money ? f.money : f.decimal),
              "number");
        return true;
    case Column::Kind::Integer:
        if (v.kind != V::Int)
            return false;
        check(worksheet_write_number(ws, r, c, double(v.i), f.integer), "number");
        return true;
    case Column::Kind::Number:
        if (v.kind != V::Double)
            return false;
        check(worksheet_write_number(ws, r, c, v.d, nullptr), "number");
        return true;
    case Column::Kind::Date: {
        if (v.kind != V::Date)
            return false;
        const QDate day = RowStore::viewDate(v.i);
        if (!day.isValid() || day.year() < 1900 || !w.days.plain(day))
            return false;   // as its Value: on a day the clock changes, a time that does not exist moves
        const QTime time = RowStore::viewTime(v.i);
        lxw_datetime dt{day.year(), day.month(), day.day(), time.hour(), time.minute(),
                        time.second() + time.msec() / 1000.0};
        check(worksheet_write_datetime(ws, r, c, &dt, time == QTime(0, 0) ? f.date : f.dateTime), "date");
        return true;
    }
    case Column::Kind::Flag:
        if (v.kind != V::Bool)
            return false;
        if (v.i != 0)
            check(worksheet_write_string(ws, r, c, "\xE2\x88\x9A", nullptr), "text");   // √
        return true;
    case Column::Kind::Text:
        if (v.kind != V::Text)
            return false;
        if (v.length == 0)
            return true;
        check(worksheet_write_string(ws, r, c, utf8Of(v.text, v.length, w.buffer, w.encoder), nullptr), "text");
        return true;
    }
    return false;
}

} // namespace

Sheet sheetOf(const ListGrid& grid)
{
    Sheet s;
    const GridModel* m = grid.model();
    const std::vector<int> cols = grid.shownColumns();
    for (int c : cols)
        s.columns.push_back(Column{m->column(c).title, kindOf(*m, c), grid.view()->horizontalHeader()->sectionSize(c),
                                   m->column(c).footer == GridColumn::Footer::Count});
    s.rowCount = m->rowCount();
    // Both callbacks take positions in the exported list and map them to model columns: with shown
    // columns 0, 3, 2, exported column 1 reads model column 3. They capture cols by value, since
    // the local is gone when they run, but the model by pointer.
    s.value = [m, cols](int row, int column) { return m->cellValue(row, cols[std::size_t(column)]); };
    s.cells = [m, cols](int column, int firstRow, int n, RowStore::CellView* out) {
        return m->cellViews(cols[std::size_t(column)], firstRow, n, out);
    };
    if (m->hasFooters())
        for (int c : cols) {
            // A column without a footer gets a null Value, which writes nothing, so that the
            // footers stay aligned with the columns.
            const std::optional<Value> v = m->footerValue(c);
            s.footers.push_back(v ? *v : Value());
        }
    return s;
}

QString withExtension(const QString& chosen) { return XlsxFileName(chosen); }

bool write(const Sheet& sheet, const QString& path, const std::function<bool(int, int)>& progress)
{
    const QFileInfo target(path);
    if (!target.absoluteDir().exists())
        throw ExportError("The folder does not exist: " + target.absolutePath().toStdString());
    // A name of our own beside the target: the rename then stays on one file system.
    QString temp;
    {
        QTemporaryFile reserve(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                               QStringLiteral(".XXXXXX"));
        // Opening creates the file and so claims a unique name. Without this line the file would
        // be deleted at the end of the block, and the name could be taken before the workbook is
        // written.
        reserve.setAutoRemove(false);
        if (!reserve.open())
            throw ExportError("Cannot write in " + target.absolutePath().toStdString());
        temp = reserve.fileName();
    }
    // Deletes the temporary file on each exit until the name is cleared after the rename.
    struct RemoveTemp {
        QString name;
        ~RemoveTemp()
        {
            if (!name.isEmpty())
                QFile::remove(name);
        }
    } cleanup{temp};

    // Constant memory: each row goes to a temporary file as soon as the next
    // one starts, so 100,000 rows cost no more memory than one.
    lxw_workbook_options options{};
    // In this mode a row cannot be reopened once a later one has begun, which is why the cells
    // below are written row by row although they are read by column.
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    const QByteArray tempName = QFile::encodeName(temp);
    WorkbookPtr wb(workbook_new_opt(tempName.constData(), &options));
    if (!wb)
        throw ExportError("Cannot create the workbook");
    lxw_worksheet* ws = workbook_add_worksheet(wb.get(), "Sheet1");
    const Formats f = makeFormats(wb.get());

    const int n = int(sheet.columns.size());
    // About seven pixels make one character of column width: 80 pixels give 11.4, and 20 pixels
    // would give 2.9 but are raised to 4.
    for (int c = 0; c < n; ++c)
        worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), std::max(4.0, sheet.columns[std::size_t(c)].widthPixels / 7.0),
                             nullptr);
    if (n > 0)
        worksheet_freeze_panes(ws, 1, 0);
    for (int c = 0; c < n; ++c)
        check(worksheet_write_string(ws, 0, lxw_col_t(c), cellText(sheet.columns[std::size_t(c)].title).constData(),
                                     f.header),
              "title");

    // Rows go in blocks: each block's cells are read a column at a time
    // (where the sheet can) and then written row by row.
    constexpr int Step = 500;
    // Laid out by column, 500 places each: row 503 of column 2 is k = 3 in the second block and
    // sits at 2 * 500 + 3 = 1003.
    std::vector<RowStore::CellView> views(std::size_t(Step) * std::size_t(n));
    std::vector<bool> viewed(static_cast<std::size_t>(n), false);
    Writer writer;
    for (int first = 0; first < sheet.rowCount; first += Step) {
        // Called at 0, 500, 1000 and so on, before the block is read, so the views of one block
        // are used up before the callback runs again.
        if (progress && !progress(first, sheet.rowCount))
            return false;
        const int count = std::min(Step, sheet.rowCount - first);
        for (int c = 0; c < n; ++c)
            viewed[std::size_t(c)] = sheet.cells && sheet.cells(c, first, count, views.data() + std::size_t(c) * Step);
        for (int k = 0; k < count; ++k) {
            const int r = first + k;
            for (int c = 0; c < n; ++c) {
                const Column::Kind kind = sheet.columns[std::size_t(c)].kind;
                if (viewed[std::size_t(c)] &&
                    writeView(ws, lxw_row_t(r + 1), lxw_col_t(c), kind,
                              views[std::size_t(c) * Step + std::size_t(k)], f, writer))
                    continue;
                writeCell(ws, lxw_row_t(r + 1), lxw_col_t(c), kind, sheet.value(r, c), f, false);
            }
        }
    }
    // A row count under a money column is forced to Integer, or 12 rows would appear as ￥12.00.
    if (!sheet.footers.empty())
        for (int c = 0; c < n && c < int(sheet.footers.size()); ++c)
            writeCell(ws, lxw_row_t(sheet.rowCount + 1), lxw_col_t(c),
                      sheet.columns[std::size_t(c)].countFooter ? Column::Kind::Integer
                                                                : sheet.columns[std::size_t(c)].kind,
                      sheet.footers[std::size_t(c)], f, true);
    // The last chance to cancel, with the target still untouched; for a sheet without rows it is
    // the only call.
    if (progress && !progress(sheet.rowCount, sheet.rowCount))
        return false;

    // The archive is put together here, so a full disk can show up at this point. release() comes
    // first because workbook_close frees the workbook on failure as well, and the deleter would
    // free it again.
    const lxw_error closed = workbook_close(wb.release());
    if (closed != LXW_NO_ERROR)
        throw ExportError(std::string("Cannot write the file: ") + lxw_strerror(closed));
    // QTemporaryFile creates the file for its owner alone, and the rename would carry that over to
    // the finished export.
    QFile::setPermissions(temp, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                    QFileDevice::ReadOther);
    // rename() replaces an existing file in one step (the save dialog asked).
    if (std::rename(tempName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        throw ExportError("Cannot write " + target.absoluteFilePath().toStdString());
    cleanup.name.clear();
    return true;
}

} // namespace GridExport
