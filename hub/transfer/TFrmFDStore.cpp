/*
 * Shows a dialog that searches the branches' stock and can export the result. A search fills
 * m_rows, and fillGrid draws those rows filtered by m_branch, so picking another branch in the
 * tree redraws without a new query. Export works from the same rows, columns and branch, and so
 * follows the current selection.
 */
#include "TFrmFDStore.h"

#include "ErrorLog.h"
#include "TFrmProcess.h"
#include "TransferRows.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString All = QStringLiteral("全部");
}

TFrmFDStore::TFrmFDStore(BranchTransfer& transfer, QWidget* owner)
    : QDialog(owner)
    , m_transfer(transfer)
    , m_query(transfer)
{
    setObjectName(QStringLiteral("FrmFDStore"));
    setWindowTitle(QStringLiteral("查询分店库存"));
    // find and exportKind reach the message box and the file dialog through these two functions,
    // so they must be set before either can run.
    m_message = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
    m_ask = [this](const QString& start) { return QFileDialog::getSaveFileName(this, QString(), start); };

    auto* branchGroup = new QGroupBox(QStringLiteral("指定分店"), this);
    branchTree = new QTreeWidget(branchGroup);
    branchTree->setHeaderHidden(true);
    (new QVBoxLayout(branchGroup))->addWidget(branchTree);
    auto* findGroup = new QGroupBox(QStringLiteral("查找内容"), this);
    searchEdit = new QLineEdit(findGroup);
    findButton = new QPushButton(QStringLiteral("查找"), findGroup);
    auto* findLayout = new QVBoxLayout(findGroup);
    findLayout->addWidget(searchEdit);
    findLayout->addWidget(new QLabel(QStringLiteral("请输入货品编码，名称，条码，货号查找分店库存"), findGroup));
    findLayout->addWidget(findButton);
    grid = new QTableWidget(this);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    exportButton = new QPushButton(QStringLiteral("导出"), this);
    auto* menu = new QMenu(exportButton);
    // The number is the export kind handed to exportKind; an empty caption stands for a separator
    // line.
    const std::pair<QString, int> entries[] = {
        {QStringLiteral("导出EXCEL"), 5}, {QStringLiteral("导出WORD"), 4}, {QString(), 0},
        {QStringLiteral("导出网页"), 3}, {QStringLiteral("导出文本"), 1}};
    for (const auto& [caption, kind] : entries) {
        if (caption.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        // Copied to an ordinary variable because C++ before C++20 does not let a lambda capture a
        // structured binding.
        const int k = kind;
        menu->addAction(caption, this, [this, k] { exportKind(k); });
    }
    exportButton->setMenu(menu);
    closeButton = new QPushButton(QStringLiteral("关闭"), this);

    auto* left = new QVBoxLayout;
    left->addWidget(branchGroup, 1);
    left->addWidget(findGroup);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(exportButton);
    buttons->addWidget(closeButton);
    auto* right = new QVBoxLayout;
    right->addWidget(grid, 1);
    right->addLayout(buttons);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);

    connect(findButton, &QPushButton::clicked, this, &TFrmFDStore::find);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(branchTree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { selectBranch(item->text(0)); });

    auto* root = new QTreeWidgetItem(branchTree, {All});
    for (const QString& b : m_query.branches())
        new QTreeWidgetItem(root, {b});
    branchTree->expandAll();
    // The columns depend on the size titles and must be known before fillGrid, which takes its
    // headers and cells from them.
    m_columns = BranchStockQuery::columns(m_query.sizeTitles());
    fillGrid();
}

void TFrmFDStore::fillGrid()
{
    grid->clear();
    grid->setColumnCount(int(m_columns.size()));
    QStringList titles;
    for (const auto& c : m_columns)
        titles << c.title;
    grid->setHorizontalHeaderLabels(titles);
    const HqRows rows(m_rows);
    int shown = 0;
    grid->setRowCount(0);
    for (int i = 0; i < rows.size(); ++i) {
        // An empty m_branch means all branches. Because rows can be skipped here, shown counts
        // grid rows separately from i: if only rows 2 and 5 match, they become grid rows 0 and 1.
        if (!m_branch.isEmpty() && rows.text(i, QStringLiteral("L_ID")) != m_branch)
            continue;
        grid->insertRow(shown);
        // A column missing from the result gets an empty cell; before the first search there are
        // no rows at all.
        for (int c = 0; c < int(m_columns.size()); ++c)
            grid->setItem(shown, c, new QTableWidgetItem(rows.has(m_columns[c].field) ? rows.text(i, m_columns[c].field) : QString()));
        ++shown;
    }
}

int TFrmFDStore::shownRows() const { return grid->rowCount(); }

void TFrmFDStore::find()
{
    if (searchEdit->text().isEmpty()) {
        m_message(QStringLiteral("请输入查询条件"));
        return;
    }
    try {
        // m_rows is assigned only after the search has returned. If it throws, the error is logged
        // and the grid is redrawn from the previous result.
        m_rows = TFrmProcess::around(this, [&] { return m_query.search(searchEdit->text()); });
    } catch (const std::exception& e) {
        ErrorLog::errorLog(QStringLiteral("FDServer")).write(QString::fromUtf8(e.what()));
    }
    fillGrid();
}

void TFrmFDStore::selectBranch(const QString& name)
{
    // The root entry becomes an empty name, which fillGrid treats as no filter.
    m_branch = name == All ? QString() : name;
    fillGrid();
}

void TFrmFDStore::exportKind(int kind)
{
    const QString chosen = m_ask(QStringLiteral("file1"));
    // Both a cancelled dialog and a kind without a file extension end here, before anything is
    // written.
    if (chosen.isEmpty() || BranchStockQuery::extension(kind).isEmpty())
        return;
    try {
        BranchStockQuery::exportRows(m_rows, m_columns, m_branch, kind, BranchStockQuery::exportFileName(chosen, kind));
    } catch (const std::exception& e) {
        ErrorLog::errorLog(QStringLiteral("FDServer")).write(QString::fromUtf8(e.what()));
    }
}
