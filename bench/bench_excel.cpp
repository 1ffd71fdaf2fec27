// Spreadsheet export and import, figures beside the same work done straight:
//  1. export: a temporary account set with N members (35 columns) served by
//     the hub's listener on 127.0.0.1, fetched into a list grid of all 35
//     columns (as the member list shows them) and exported as shown, with the
//     progress dialog the desk shows; beside it, libxlsxwriter writing the
//     same rows straight from SQLite (the floor: no grid, no wire, each cell
//     read by sqlite3_column_*), and the same through the project's value
//     type. All in constant-memory mode. Time, and resident memory: growth during the
//     export and the peak (VmHWM reset before each).
//  2. import: 10,000 items from an .xlsx file through the column map into
//     the account set over the same hub.
//  3. large import: 1,000,000 items (.xlsx with shared strings, as Excel
//     writes it) read once and checked whole, then sent in batches, with the process's
//     peak resident memory (the hub runs in this process too, so its share
//     is included); beside it, the same rows inserted in-process straight
//     into SQLite in one durable transaction (the floor: no sheet, no wire,
//     the values made before the clock runs), and the same with a durable
//     commit per batch as the import makes them (where the commits go).
// Prints figures; it is not a test.
//
//   bench_excel [members] [items] [large import items]
#include "server/AccountSetConnection.h"
#include "BenchHubSupport.h"
#include "ClientDataSet.h"
#include "DM.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "Template.h"
#include "excel/ExcelImport.h"
#include "excel/GridExport.h"
#include "kit/ListGrid.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xlsxwriter.h>

namespace {

const QByteArray BenchKey = QByteArrayLiteral("bench-excel-key");

long procStatusKb(const char* key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Resets the peak resident size to the current one (Linux: clear_refs 5).
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

const char* const Family[] = {"张", "李", "王", "赵", "陈", "刘", "杨", "黄", "周", "吴", "阿", "孙"};
const char* const Given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "洋", "艳"};

QString memberName(int i)
{
    return QString::fromUtf8(Family[(i * 7) % 12]) + QString::fromUtf8(Given[(i * 13) % 10]) +
           QString::fromUtf8(Given[(i / 10) % 10]);
}

void buildAccountSet(const QString& path, int rows)
{
    Schema::buildTemplate(path);
    SqliteDb db(path);
    SqliteTransaction tx(db);
    SqliteStatement st = db.prepare(QStringLiteral(
        "INSERT INTO P_VIP (P_VIP,P_Code,VIPName,VIPType,VIPClass,VIPPWD,VIPYH,VIPStatus,VIPRecord,VIPTotal,"
        "VIPUseRecord,VIPNoRecord,VIPMoney,VIPTimes,VIPUseTimes,VIPUpgrad,VIPSex,VIPTel,VIPMobile,VIPAdress,"
        "VIPCardType,VIPCardNo,VIPBirthDate,VIPNBirthDate,VIPWork,VIPMajor,VIPRemark,Discount,JoinDate,isXQ,"
        "EndDate,ResumeVIP,EFD,VIPImage) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    const QDateTime joined(QDate(2020, 1, 1), QTime(9, 0));
    for (int i = 0; i < rows; ++i) {
        const QString card = QStringLiteral("VIP%1").arg(i, 6, 10, QLatin1Char('0'));
        st.reset();
        st.bindAll({card, card, memberName(i), i % 3 ? QStringLiteral("储值卡") : QStringLiteral("积分卡"),
                     i % 5 ? QStringLiteral("普通卡") : QStringLiteral("金卡"), QStringLiteral("pbkdf2$x"),
                     QStringLiteral("9.5折"), QStringLiteral("正常使用"), Currency::fromInt(i % 500),
                     Currency::fromUnits(std::int64_t(i) * 1234), Currency::fromInt(0), Currency::fromInt(i % 500),
                     Currency::fromUnits(std::int64_t((i * 7919) % 2000000) - 500000), Currency::fromInt(10),
                     Currency::fromInt(1), QStringLiteral("不升级"), i % 2 ? QStringLiteral("男") : QStringLiteral("女"),
                     QStringLiteral("0571-8888%1").arg(i % 10000, 4, 10, QLatin1Char('0')),
                     QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')),
                     QStringLiteral("杭州市西湖区文三路%1号").arg(i % 900), QStringLiteral("身份证"),
                     QStringLiteral("3301%1").arg(i, 14, 10, QLatin1Char('0')),
                     QDate(1960 + i % 45, 1 + i % 12, 1 + i % 28), QDate(1960 + i % 45, 2 + i % 10, 1 + i % 27),
                     QStringLiteral("教师"), QStringLiteral("数学"), QStringLiteral("备注%1").arg(i % 77),
                     Currency::fromUnits(9500), joined.addSecs(i * 600), i % 2 == 0, QDate(2030, 12, 31),
                     QStringLiteral("VIP%1").arg(i / 2, 6, 10, QLatin1Char('0')), QStringLiteral("总店"), QString()});
        st.step();
    }
    tx.commit();
}

// Every column of every member from SQLite into the workbook through the
// project's statement and value type, typed by the declared column type.
int floorExport(const QString& dbPath, const QString& out)
{
    SqliteDb db(dbPath, SqliteDb::Options{false, true, 5000});
    SqliteStatement st = db.prepare(QStringLiteral("select * from P_VIP"));
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(out).constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "0.00");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd hh:mm:ss");
    const int n = st.columnCount();
    std::vector<FieldType> types;
    for (int c = 0; c < n; ++c) {
        types.push_back(fieldTypeFromDecl(st.declType(c)));
        worksheet_write_string(ws, 0, lxw_col_t(c), st.columnName(c).toUtf8().constData(), nullptr);
    }
    int row = 0;
    while (st.step()) {
        ++row;
        for (int c = 0; c < n; ++c) {
            const Value v = st.value(c);
            if (v.isNull())
                continue;
            switch (types[std::size_t(c)]) {
            case FieldType::Currency:
                worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(c), v.toCurrency().toDouble(), money);
                break;
            case FieldType::Integer:
            case FieldType::AutoInc:
                worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(c), double(v.toInt()), nullptr);
                break;
            case FieldType::DateTime: {
                const QDateTime d = v.toDateTime();
                lxw_datetime dt{d.date().year(), d.date().month(), d.date().day(), d.time().hour(),
                                d.time().minute(), double(d.time().second())};
                worksheet_write_datetime(ws, lxw_row_t(row), lxw_col_t(c), &dt, date);
                break;
            }
            case FieldType::Boolean:
                if (v.toBool())
                    worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(c), "\xE2\x88\x9A", nullptr);
                break;
            default: {
                const QByteArray t = v.toString().toUtf8();
                if (!t.isEmpty())
                    worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(c), t.constData(), nullptr);
            }
            }
        }
    }
    if (workbook_close(wb) != LXW_NO_ERROR)
        throw std::runtime_error("floor export failed");
    return row;
}

// The honest floor: the same rows through the plain C interface, each cell
// read by sqlite3_column_* and handed straight to libxlsxwriter (texts as
// SQLite holds them, UTF-8; dates parsed from their stored digits), with the
// same formats the desk's export carries. Columns are typed once by their
// declared type.
int straightExport(const QString& dbPath, const QString& out)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(dbPath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("straight floor: cannot open the account set");
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "select * from P_VIP", -1, &st, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw std::runtime_error("straight floor: cannot prepare");
    }
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(QFile::encodeName(out).constData(), &options);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Sheet1");
    lxw_format* header = workbook_add_format(wb);
    format_set_bold(header);
    lxw_format* money = workbook_add_format(wb);
    format_set_num_format(money, "0.00");
    lxw_format* integer = workbook_add_format(wb);
    format_set_num_format(integer, "0");
    lxw_format* date = workbook_add_format(wb);
    format_set_num_format(date, "yyyy-mm-dd");
    lxw_format* dateTime = workbook_add_format(wb);
    format_set_num_format(dateTime, "yyyy-mm-dd hh:mm:ss");
    const int n = sqlite3_column_count(st);
    std::vector<FieldType> types;
    for (int c = 0; c < n; ++c) {
        const char* decl = sqlite3_column_decltype(st, c);
        types.push_back(fieldTypeFromDecl(QString::fromLatin1(decl ? decl : "")));
        worksheet_write_string(ws, 0, lxw_col_t(c), sqlite3_column_name(st, c), header);
    }
    auto digits = [](const unsigned char* t, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i)
            v = v * 10 + (t[i] - '0');
        return v;
    };
    lxw_row_t row = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++row;
        for (int c = 0; c < n; ++c) {
            const int storage = sqlite3_column_type(st, c);
            if (storage == SQLITE_NULL)
                continue;
            const lxw_col_t col = lxw_col_t(c);
            switch (types[std::size_t(c)]) {
            case FieldType::Currency:
                worksheet_write_number(ws, row, col, sqlite3_column_double(st, c), money);
                continue;
            case FieldType::Integer:
            case FieldType::AutoInc:
                worksheet_write_number(ws, row, col, double(sqlite3_column_int64(st, c)), integer);
                continue;
            case FieldType::Boolean:
                if (sqlite3_column_int(st, c))
                    worksheet_write_string(ws, row, col, "\xE2\x88\x9A", nullptr);
                continue;
            case FieldType::DateTime:
                if (storage == SQLITE_TEXT && sqlite3_column_bytes(st, c) == 19) {
                    const unsigned char* t = sqlite3_column_text(st, c);
                    lxw_datetime dt{digits(t, 4), digits(t + 5, 2), digits(t + 8, 2), digits(t + 11, 2),
                                    digits(t + 14, 2), double(digits(t + 17, 2))};
                    worksheet_write_datetime(ws, row, col, &dt, dt.hour || dt.min || dt.sec ? dateTime : date);
                    continue;
                }
                break;
            default:
                break;
            }
            const unsigned char* t = sqlite3_column_text(st, c);
            if (t && *t)
                worksheet_write_string(ws, row, col, reinterpret_cast<const char*>(t), nullptr);
        }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    if (workbook_close(wb) != LXW_NO_ERROR)
        throw std::runtime_error("straight floor export failed");
    return int(row);
}

// The window thread's processor time in ms: on a machine shared with other
// work it varies far less than the elapsed time.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void report(const char* what, double ms, double cpuMs, long rssBefore, const QString& file)
{
    std::printf("  %-40s %9.1f ms (cpu %8.1f)  VmRSS %+7ld kB, peak %+7ld kB   %.1f MB\n", what, ms, cpuMs,
                procStatusKb("VmRSS:") - rssBefore, procStatusKb("VmHWM:") - rssBefore,
                double(QFileInfo(file).size()) / 1e6);
}

void report(const char* what, double ms, long rssBefore, const QString& file)
{
    std::printf("  %-44s %9.1f ms   VmRSS %+7ld kB, peak %+7ld kB   %.1f MB\n", what, ms,
                procStatusKb("VmRSS:") - rssBefore, procStatusKb("VmHWM:") - rssBefore,
                double(QFileInfo(file).size()) / 1e6);
}

void benchExport(const QString& folder, RemoteConnection& con, int rows)
{
    std::printf("\n1. Export of %d members, 35 columns\n", rows);
    ClientDataSet ds(con, QStringLiteral("DPSQL"));
    QElapsedTimer t;
    t.start();
    ds.open(QStringLiteral("select * from P_VIP"));
    std::printf("  %-44s %9.1f ms   (%d rows x %zu columns; not part of the export)\n", "fetch into the grid's data set",
                double(t.nsecsElapsed()) / 1e6, ds.recordCount(), ds.fields().size());
    ListGrid grid;
    std::vector<GridColumn> cols;
    for (const Wire::FieldMeta& f : ds.fields()) {
        GridColumn c;
        c.field = f.name;
        c.title = f.name + QStringLiteral("列");
        c.money = f.type == FieldType::Currency && f.name.contains(QStringLiteral("Money"));
        cols.push_back(c);
    }
    grid.setColumns(cols);
    grid.setSource(std::make_shared<DataSetSource>(ds));
    grid.model()->sortBy(grid.columnOfField(QStringLiteral("VIPName")), Qt::AscendingOrder);
    std::printf("  %-44s %d shown, sorted by name (pinyin)\n", "grid", int(grid.shownColumns().size()));

    const QString floorFile = folder + QStringLiteral("/floor.xlsx");
    const QString ourFile = folder + QStringLiteral("/members.xlsx");
    const QString dbPath = folder + QStringLiteral("/Data/QXData.db");
    // Rounds alternate the three; the first warms the caches and is not
    // counted; BENCH_ROUNDS sets how many are (default 3). Ratios are of
    // the medians.
    const int rounds = std::max(1, qEnvironmentVariableIntValue("BENCH_ROUNDS") ? qEnvironmentVariableIntValue("BENCH_ROUNDS") : 3);
    std::vector<double> floorMs, floorCpu, valueMs, valueCpu, ourMs, ourCpu;
    auto measure = [&](bool counted, const char* what, const QString& file, std::vector<double>& wall,
                       std::vector<double>& cpu, const std::function<void()>& work) {
        const long rss = procStatusKb("VmRSS:");
        resetPeak();
        t.restart();
        const double cpuBefore = threadCpuMs();
        work();
        if (!counted)
            return;
        wall.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(threadCpuMs() - cpuBefore);
        report(what, wall.back(), cpu.back(), rss, file);
    };
    for (int round = 0; round <= rounds; ++round) {
        const bool counted = round > 0;
        measure(counted, "floor: libxlsxwriter, sqlite3_column_*", floorFile, floorMs, floorCpu,
                [&] { straightExport(dbPath, floorFile); });
        measure(counted, "libxlsxwriter, SQLite through Value", floorFile, valueMs, valueCpu,
                [&] { floorExport(dbPath, floorFile); });
        measure(counted, "desk: the grid as shown, with progress", ourFile, ourMs, ourCpu, [&] {
            QProgressDialog progress(QStringLiteral("正在导出到 Excel……"), QStringLiteral("取消"), 0, 100);
            progress.setMinimumDuration(500);
            const GridExport::Sheet sheet = GridExport::sheetOf(grid);
            GridExport::write(sheet, ourFile, [&](int done, int total) {
                progress.setMaximum(std::max(1, total));
                progress.setValue(done);
                QCoreApplication::processEvents();
                return !progress.wasCanceled();
            });
        });
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("  %-40s %9.2f x the floor (cpu %.2f x); %.2f x the floor through Value (cpu %.2f x)\n",
                "ratio of the medians", median(ourMs) / median(floorMs), median(ourCpu) / median(floorCpu),
                median(ourMs) / median(valueMs), median(ourCpu) / median(valueCpu));
    std::vector<double> pairs;
    for (std::size_t i = 0; i < ourMs.size(); ++i)
        pairs.push_back(ourCpu[i] / floorCpu[i]);
    std::printf("  %-40s %9.2f .. %.2f (cpu, round by round)\n", "desk / floor", *std::min_element(pairs.begin(), pairs.end()),
                *std::max_element(pairs.begin(), pairs.end()));
    grid.setSource(nullptr);
}

// Items "IT0000000", ... with names, kinds, bar codes and prices; strings shared.
bool writeItemsSheet(const QString& sheet, int items)
{
    lxw_workbook* wb = workbook_new(QFile::encodeName(sheet).constData());
    if (!wb)
        return false;
    lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
    const char* titles[] = {"编号", "名称", "类别", "单位", "条码", "进价", "售价", "备注"};
    for (int c = 0; c < 8; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), titles[c], nullptr);
    for (int i = 0; i < items; ++i) {
        const lxw_row_t r = lxw_row_t(i + 1);
        worksheet_write_string(ws, r, 0, QStringLiteral("IT%1").arg(i, 7, 10, QLatin1Char('0')).toUtf8().constData(), nullptr);
        worksheet_write_string(ws, r, 1, (QStringLiteral("项目") + memberName(i)).toUtf8().constData(), nullptr);
        worksheet_write_string(ws, r, 2, i % 2 ? "服务项目" : "商品", nullptr);
        worksheet_write_string(ws, r, 3, "次", nullptr);
        worksheet_write_number(ws, r, 4, 6900000000000.0 + i, nullptr);
        worksheet_write_number(ws, r, 5, (i % 300) * 0.5, nullptr);
        worksheet_write_number(ws, r, 6, (i % 300) * 0.75 + 1, nullptr);
        worksheet_write_string(ws, r, 7, "导入", nullptr);
    }
    return workbook_close(wb) == LXW_NO_ERROR;
}

void benchImport(const QString& folder, int items)
{
    std::printf("\n2. Import of %d items (.xlsx, 8 mapped columns)\n", items);
    const QString sheet = folder + QStringLiteral("/items.xlsx");
    if (!writeItemsSheet(sheet, items))
        throw std::runtime_error("the items sheet could not be written");
    QDir(folder).mkpath(QStringLiteral("Exel"));
    const QString map = ExcelImport::columnMapPath(folder, QStringLiteral("B_Goods"));
    Schema::buildColumnMap(map);
    {
        SqliteDb m(map);
        const char* fields[] = {"G_ID", "G_Name", "GType", "G_Unit", "G_BarCode", "I_Price", "S_Price", "Remark"};
        for (int c = 0; c < 8; ++c)
            m.execute(QStringLiteral("insert into ININF (Field, XColTitle, XCol) values (?, ?, ?)"),
                      {QString::fromLatin1(fields[c]), QString::fromLatin1(fields[c]), c + 1});
    }
    QElapsedTimer t;
    t.start();
    const long rss = procStatusKb("VmRSS:");
    resetPeak();
    const ExcelImport::Result r = ExcelImport::run(folder, QStringLiteral("B_Goods"), QString(), sheet);
    report("read once, check codes, type, send in batches", double(t.nsecsElapsed()) / 1e6, rss, sheet);
    std::printf("  %-44s %d imported, %zu refused\n", "result", r.imported, r.refused.size());
}

// The items sheet written by a child process, so that the writer's memory
// is not counted in this one's figures.
void writeItemsInChild(const QString& sheet, int items)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(writeItemsSheet(sheet, items) ? 0 : 1);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("the items sheet could not be written");
}

// The floor: the same rows straight into a fresh account set in-process,
// the statement prepared once, all rows in one transaction (fewer commits
// than the import's one per batch), the account set's own journal and
// durability. Only the inserts are timed: each batch's values are made
// before its clock runs, as a careful importer holds them when it writes.
// With batchRows, each batch of that many rows is a transaction of its own
// (as the import's batches are), each commit on disk before the next.
double floorInserts(const QString& dbPath, int items, int batchRows = 0)
{
    Schema::buildTemplate(dbPath);
    SqliteDb db(dbPath);
    // WAL, its commit written to disk before it returns.
    configureAccountSetConnection(db);
    QElapsedTimer t;
    qint64 ns = 0;
    t.start();
    std::optional<SqliteTransaction> tx(std::in_place, db);
    SqliteStatement st = db.prepare(QStringLiteral(
        "INSERT INTO B_Goods (G_ID,G_Name,GType,G_Unit,G_BarCode,I_Price,S_Price,Remark) VALUES (?,?,?,?,?,?,?,?)"));
    ns += t.nsecsElapsed();
    const int Batch = batchRows > 0 ? batchRows : 2000;
    std::vector<std::vector<Value>> rows;
    for (int first = 0; first < items; first += Batch) {
        rows.clear();
        for (int i = first; i < items && i < first + Batch; ++i)
            rows.push_back({QStringLiteral("IT%1").arg(i, 7, 10, QLatin1Char('0')), QStringLiteral("项目") + memberName(i),
                            i % 2 ? QStringLiteral("服务项目") : QStringLiteral("商品"), QStringLiteral("次"),
                            QString::number(6900000000000ll + i), Currency::fromDouble((i % 300) * 0.5),
                            Currency::fromDouble((i % 300) * 0.75 + 1), QStringLiteral("导入")});
        t.restart();
        for (const std::vector<Value>& row : rows) {
            st.reset();
            st.bindAll(row);
            st.step();
        }
        if (batchRows > 0) {
            st.reset();
            tx->commit();
            tx.emplace(db);
        }
        ns += t.nsecsElapsed();
    }
    t.restart();
    tx->commit();
    ns += t.nsecsElapsed();
    return double(ns) / 1e6;
}

void benchLargeImport(const QString& folder, int items)
{
    std::printf("\n3. Large import: %d items (.xlsx, shared strings, 8 mapped columns), batches\n", items);
    const QString sheet = folder + QStringLiteral("/large.xlsx");
    QElapsedTimer t;
    t.start();
    writeItemsInChild(sheet, items);
    std::printf("  %-44s %9.1f ms   %.1f MB (not the desk's cost)\n", "sheet written", double(t.nsecsElapsed()) / 1e6,
                double(QFileInfo(sheet).size()) / 1e6);
    // Rounds alternate the import with the two in-process runs
    // (BENCH_IMPORT_ROUNDS, default 1); each starts from an empty items table.
    const int rounds = std::max(1, qEnvironmentVariableIntValue("BENCH_IMPORT_ROUNDS"));
    std::vector<double> toFloor, toBatched;
    for (int round = 0; round < rounds; ++round) {
        {
            ClientDataSet del(DM().SocketCon, QStringLiteral("DPSQL"));
            del.setCommandText(QStringLiteral("delete from B_Goods"));
            del.execute();
        }
        const long rss = procStatusKb("VmRSS:");
        resetPeak();
        int calls = 0;
        double checkedMs = 0;   // the first progress call comes when the whole sheet is read and checked
        t.restart();
        const ExcelImport::Result r = ExcelImport::run(folder, QStringLiteral("B_Goods"), QString(), sheet, [&](int, int) {
            if (calls++ == 0)
                checkedMs = double(t.nsecsElapsed()) / 1e6;
            return true;
        });
        const double ours = double(t.nsecsElapsed()) / 1e6;
        std::printf("  %-44s %9.1f ms   peak VmHWM %ld MB (VmRSS before %ld MB)\n", "import (one reading, checked, then batches)",
                    ours, procStatusKb("VmHWM:") / 1024, rss / 1024);
        std::printf("  %-44s %9.1f ms, then sending %.1f ms\n", "of which reading and checking", checkedMs, ours - checkedMs);
        std::printf("  %-44s %d imported, %zu refused, %d progress calls\n", "result", r.imported, r.refused.size(), calls);
        auto fresh = [&](const char* name) {
            const QString path = folder + QLatin1Char('/') + QLatin1String(name);
            for (const char* suffix : {"", "-wal", "-shm"})
                QFile::remove(path + QLatin1String(suffix));
            return path;
        };
        const double floor = floorInserts(fresh("floor.db"), items);
        std::printf("  %-44s %9.1f ms\n", "floor: same inserts in-process (SQLite)", floor);
        const double batched = floorInserts(fresh("floor-batched.db"), items, 2000);
        std::printf("  %-44s %9.1f ms\n", "same, one durable commit per 2,000 rows", batched);
        std::printf("  %-44s %9.2f x the floor (one transaction); %.2f x the same batches in-process\n", "ratio",
                    ours / floor, ours / batched);
        toFloor.push_back(ours / floor);
        toBatched.push_back(ours / batched);
    }
    if (rounds > 1)
        std::printf("  %-44s %.2f .. %.2f x the floor; %.2f .. %.2f x the same batches\n", "ratios over the rounds",
                    *std::min_element(toFloor.begin(), toFloor.end()), *std::max_element(toFloor.begin(), toFloor.end()),
                    *std::min_element(toBatched.begin(), toBatched.end()),
                    *std::max_element(toBatched.begin(), toBatched.end()));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int members = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int items = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int largeItems = argc > 3 ? std::atoi(argv[3]) : 1000000;
    if (members <= 0 || items <= 0 || largeItems <= 0) {
        std::fprintf(stderr, "usage: bench_excel [members] [items] [large import items]\n");
        return 2;
    }
    try {
        QTemporaryDir dir;
        // BENCH_KEEP=1 keeps the folder (and both files) for a look.
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("BENCH_KEEP"));
        if (!dir.isValid() || !QDir(dir.path()).mkpath(QStringLiteral("Data")))
            throw std::runtime_error("no temporary folder");
        buildAccountSet(dir.filePath(QStringLiteral("Data/QXData.db")), members);
        HubThread hub(dir.path(), BenchKey);
        const quint16 port = hub.startAndWait();
        RemoteConnection& con = DM().SocketCon;
        con.setHost(QStringLiteral("127.0.0.1"));
        con.setPort(port);
        con.setKey(BenchKey);
        con.open();
        if (!dir.autoRemove())
            std::printf("folder kept: %s\n", qPrintable(dir.path()));
        std::printf("spreadsheet benchmark: memberhub's listener on 127.0.0.1 in this process, %d members\n", members);
        benchExport(dir.path(), con, members);
        benchImport(dir.path(), items);
        benchLargeImport(dir.path(), largeItems);
        con.close();
        ReleaseDM();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_excel: %s\n", e.what());
        return 1;
    }
    return 0;
}
