/*
 * Shows the send log in a table, filtered by date on request, and exports or prints what is shown.
 * The database is read by the constructor and by RefreshClick; both pass their rows to showRows,
 * which keeps them in m_rows and fills the grid. Export and print work from m_rows, so they give
 * the rows of the last load and not those of dates changed since.
 */
#include "FrmSendLog.h"

#include "DateText.h"
#include "SmsUi.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

TFrmSendLog::TFrmSendLog(SqliteDb& log, QWidget* parent)
    : QDialog(parent)
    , m_db(log)
{
    setWindowTitle(QStringLiteral("发送记录"));
    dateFrom = new QDateEdit(QDate::currentDate());
    dateTo = new QDateEdit(QDate::currentDate());
    for (QDateEdit* d : {dateFrom, dateTo}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    btnRefresh = new QPushButton(QStringLiteral("刷新"));
    btnExport = new QPushButton(QStringLiteral("导出Excel"));
    btnPrint = new QPushButton(QStringLiteral("打印"));
    btnClose = new QPushButton(QStringLiteral("关闭"));
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("时间从")));
    top->addWidget(dateFrom);
    top->addWidget(new QLabel(QStringLiteral("到")));
    top->addWidget(dateTo);
    top->addWidget(btnRefresh);
    top->addStretch();
    top->addWidget(btnExport);
    top->addWidget(btnPrint);
    top->addWidget(btnClose);
    // Push buttons in a dialog are auto-default, so Enter in a date field could otherwise press
    // one of them.
    for (QPushButton* b : {btnRefresh, btnExport, btnPrint, btnClose})
        b->setAutoDefault(false);

    grid = new QTableWidget(0, 4);
    grid->setObjectName(QStringLiteral("发送内容列表"));
    grid->setHorizontalHeaderLabels({QStringLiteral("手机号码"), QStringLiteral("发送内容"), QStringLiteral("发送状态"),
                                     QStringLiteral("发送时间")});
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setAlternatingRowColors(true);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setColumnWidth(1, 360);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(grid, 1);
    resize(860, 520);

    connect(btnRefresh, &QPushButton::clicked, this, [this] { SmsUi::Guard(this, [this] { RefreshClick(); }); });
    connect(btnExport, &QPushButton::clicked, this, [this] { SmsUi::Guard(this, [this] { ExportClick(); }); });
    connect(btnPrint, &QPushButton::clicked, this, [this] { SmsUi::Guard(this, [this] { PrintClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    // The first list holds all rows although both dates show today; the dates take effect with the
    // first refresh.
    showRows(SendLog::All(m_db));
}

// Takes the rows over and redraws the grid from them. The row count is set before the cells, as
// setItem needs an existing row; it also drops surplus rows of a longer list. The cells follow the
// order of the header labels.
void TFrmSendLog::showRows(std::vector<SendLogRow> rows)
{
    m_rows = std::move(rows);
    grid->setRowCount(int(m_rows.size()));
    for (int r = 0; r < int(m_rows.size()); ++r) {
        const SendLogRow& row = m_rows[size_t(r)];
        const QString cells[4] = {row.STel, row.SContent, row.SStatus, DateText::storage(row.STime)};
        for (int c = 0; c < 4; ++c)
            grid->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

// Both days count in full. A start later than the end matches no rows and leaves the grid empty.
void TFrmSendLog::RefreshClick()
{
    showRows(SendLog::Between(m_db, dateFrom->date(), dateTo->date()));
}

void TFrmSendLog::ExportClick()
{
    const QString chosen = SmsUi::ChooseSaveFile(this, QStringLiteral("file1"), QStringLiteral("Excel (*.xlsx)"));
    // An empty name means that no file was chosen.
    if (chosen.isEmpty())
        return;
    SendLog::ExportXlsx(SendLog::ExportName(chosen), m_rows);
}

// Renders the kept rows as HTML and lets the text document split them into pages for the given
// printer. The window title becomes the heading.
void TFrmSendLog::printTo(QPrinter& printer) const
{
    QTextDocument doc;
    doc.setHtml(SendLog::PrintHtml(m_rows, windowTitle()));
    doc.print(&printer);
}

void TFrmSendLog::PrintClick()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    // The preview asks for the pages again whenever it needs them, for instance after a change of
    // paper, and passes the printer to draw on. The printer is declared before the dialog so that
    // it outlives it.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { printTo(*p); });
    SmsUi::RunDialog(preview);
}
