/*
 * Shows the send list and the do-not-send list on two tabs and lets the user import, delete and
 * move contacts. The button handlers change the local database through SmsContacts or
 * ContactImporter and then reload the models, which hold copies of the tables. During an import a
 * third grid shows the fetched rows of the current statement while a progress bar follows their
 * transfer. That grid only borrows the rows, so it must be detached before they are destroyed.
 */
#include "FrmADDNum.h"

#include "ContactImport.h"
#include "ContactModel.h"
#include "FrMian.h"
#include "SmsContacts.h"
#include "SmsSettings.h"
#include "SmsUi.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

// The rows of one import statement, as fetched.
class ImportRowsModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // The model keeps the pointer and does not copy the rows. The caller must keep the vector
    // alive and unchanged until it calls setRows again, with null to empty the grid.
    void setRows(const std::vector<ImportRow>* rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() || !m_rows ? 0 : int(m_rows->size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 6; }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role != Qt::DisplayRole || !m_rows || index.row() >= int(m_rows->size()))
            return {};
        const ImportRow& r = (*m_rows)[size_t(index.row())];
        // Same order as the captions below. The name comes before the type here, unlike in the
        // contact grids.
        const QString* cells[6] = {&r.CID, &r.CName, &r.CType, &r.CSex, &r.CTel, &r.CRemark};
        return *cells[index.column()];
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        static const char* const captions[6] = {"编号", "客户名称", "客户类型", "性别", "手机号码", "备注"};
        if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 6)
            return QString::fromUtf8(captions[section]);
        return QAbstractTableModel::headerData(section, o, role);
    }

private:
    const std::vector<ImportRow>* m_rows = nullptr;
};

namespace {

// The grid has no parent yet; adding it to the tab widget gives it one. The model stays owned by
// the dialog.
QTableView* makeGrid(ContactModel* model)
{
    auto* grid = new QTableView;
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setAlternatingRowColors(true);
    grid->verticalHeader()->setDefaultSectionSize(22);
    return grid;
}

// Without a current cell the first row counts as current, so the buttons also work right after a
// reload. An empty grid gives -1, for which ContactModel::contact returns null.
int currentRow(QTableView* grid)
{
    const QModelIndex i = grid->currentIndex();
    return i.isValid() ? i.row() : (grid->model()->rowCount() > 0 ? 0 : -1);
}

} // namespace

TFrmADDNum::TFrmADDNum(TFrMian& main, QWidget* parent)
    : QDialog(parent)
    , m_main(main)
{
    setWindowTitle(QStringLiteral("联系人列表"));
    const QList<ContactModel::Column> cols{ContactModel::ColCID, ContactModel::ColCType, ContactModel::ColCName,
                                           ContactModel::ColCSex, ContactModel::ColCTel, ContactModel::ColRemark};
    sendModel = new ContactModel(main.ConLocal, SmsContacts::SendTable, cols, this);
    noSendModel = new ContactModel(main.ConLocal, SmsContacts::NoSendTable, cols, this);
    pages = new QTabWidget;
    gridSend = makeGrid(sendModel);
    gridNoSend = makeGrid(noSendModel);
    pages->addTab(gridSend, QStringLiteral("发送联系人列表"));
    pages->addTab(gridNoSend, QStringLiteral("不发送联系人列表"));

    m_importModel = new ImportRowsModel(this);
    gridImport = new QTableView;
    gridImport->setObjectName(QStringLiteral("导入列表"));
    gridImport->setModel(m_importModel);
    gridImport->verticalHeader()->setDefaultSectionSize(22);
    gridImport->hide();
    gauge = new QProgressBar;
    gauge->hide();

    btnImport = new QPushButton(QStringLiteral("从系统中导入"));
    btnDelete = new QPushButton(QStringLiteral("删除"));
    btnDeleteAll = new QPushButton(QStringLiteral("全部删除"));
    btnToNoSend = new QPushButton(QStringLiteral("添加到不发送列表"));
    btnHelp = new QPushButton(QStringLiteral("帮助"));
    btnClose = new QPushButton(QStringLiteral("关闭"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnImport, btnDelete, btnDeleteAll, btnToNoSend})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnHelp);
    buttons->addWidget(btnClose);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then click one
    // of them.
    for (QPushButton* b : {btnImport, btnDelete, btnDeleteAll, btnToNoSend, btnHelp, btnClose})
        b->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages, 1);
    layout->addWidget(gridImport, 1);
    layout->addWidget(gauge);
    layout->addLayout(buttons);
    resize(760, 520);

    connect(btnImport, &QPushButton::clicked, this, [this] { SmsUi::Guard(this, [this] { ImportClick(); }); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { SmsUi::Guard(this, [this] { DeleteClick(); }); });
    connect(btnDeleteAll, &QPushButton::clicked, this, [this] { SmsUi::Guard(this, [this] { DeleteAllClick(); }); });
    connect(btnToNoSend, &QPushButton::clicked, this, [this] { SmsUi::Guard(this, [this] { ToNoSendClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    // Done before the first reload, which reads both tables.
    SmsContacts::EnsureIndexes(main.ConLocal);
    reload();
}

void TFrmADDNum::reload()
{
    sendModel->reload();
    noSendModel->reload();
}

bool TFrmADDNum::onNoSendPage() const
{
    return pages->currentWidget() == gridNoSend;
}

void TFrmADDNum::ImportClick()
{
    gridImport->show();
    // Runs on every way out, including the early return and an exception. The reload therefore
    // also shows contacts from statements that finished before a later one failed.
    const auto hideAtEnd = qScopeGuard([this] {
        m_importModel->setRows(nullptr);
        gridImport->hide();
        gauge->hide();
        reload();
    });
    // A missing settings file is treated like one without import statements, so both lead to the
    // same message.
    const QStringList statements = SmsSettings::exists() ? SmsSettings::ImportStatements() : QStringList();
    if (statements.isEmpty()) {
        SmsUi::ShowMessage(this, NoImportStatementText);
        return;
    }
    for (const QString& sql : statements) {
        const std::vector<ImportRow> rows = FetchImportRows(m_main.Source, sql);
        m_importModel->setRows(&rows);
        // Declared after rows and therefore destroyed first: the grid lets go of the vector before
        // it is freed, even when the import throws.
        const auto detach = qScopeGuard([this] { m_importModel->setRows(nullptr); });
        ImportContacts(rows);
    }
}

int TFrmADDNum::ImportContacts(const std::vector<ImportRow>& rows)
{
    // Each statement has its own importer and its own commit, so statements are imported one after
    // another and not as one unit.
    ContactImporter importer(m_main.ConLocal);
    gauge->setRange(0, int(rows.size()));
    gauge->setValue(0);
    gauge->show();
    int n = 0;
    for (const ImportRow& row : rows) {
        importer.add(row.CID, row.CName, row.CType, row.CSex, row.CTel, row.CRemark);
        // Pending window messages every few rows keep the window alive
        // without costing the import its speed.
        if (++n % 500 == 0) {
            // With 1200 rows the bar moves at 500 and 1000, and the call after the loop takes it
            // to 1200. User input is held back meanwhile, so a click cannot start a delete or a
            // second import in the middle of this one.
            gauge->setValue(n);
            QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        }
    }
    // Reached only when every add has returned; an exception in the loop skips it.
    importer.commit();
    gauge->setValue(n);
    return importer.imported();
}

void TFrmADDNum::DeleteClick()
{
    QTableView* grid = onNoSendPage() ? gridNoSend : gridSend;
    ContactModel* model = onNoSendPage() ? noSendModel : sendModel;
    const Contact* c = model->contact(currentRow(grid));
    if (!c)
        return;
    // Remembered now because the reload resets the model, which clears the grid's current cell and
    // leaves c dangling.
    const int row = currentRow(grid);
    SmsContacts::Delete(m_main.ConLocal, onNoSendPage() ? SmsContacts::NoSendTable : SmsContacts::SendTable, c->key);
    model->reload();
    // The selection stays at the same position, now the next contact, or moves up when the last
    // one went: deleting row 4 of five leaves four rows, and min(4, 3) selects row 3. An emptied
    // list has no row to select.
    if (model->count() > 0)
        grid->setCurrentIndex(model->index(std::min(row, model->count() - 1), 0));
}

void TFrmADDNum::DeleteAllClick()
{
    SmsContacts::DeleteAll(m_main.ConLocal, onNoSendPage() ? SmsContacts::NoSendTable : SmsContacts::SendTable);
    reload();
}

void TFrmADDNum::ToNoSendClick()
{
    // Takes the contact from the send grid whichever tab is open.
    const Contact* c = sendModel->contact(currentRow(gridSend));
    if (!c)
        return;
    SmsContacts::MoveToDoNotSend(m_main.ConLocal, c->key);
    // The move affects both lists, so both are read again. c points into the old rows and must not
    // be used after this.
    reload();
}
