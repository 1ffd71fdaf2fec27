/*
 * Edits the bill-number rows of one account set in a grid. load() must be called after
 * construction; it reads the rows into m_original and shows them. saveClicked() gives the manager
 * both m_original and the rows that edited() reads back from the grid. After a successful save it
 * loads again, so the next save starts from the stored rows.
 */
#include "TFrmBNoManger.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Column positions, in the same order as the header labels. ColCount must stay last, since its
// value, 8, is the number of columns.
enum Col { Title, Prex, LastId, IsPrex, IsYear, IsMonth, IsDate, ILen, ColCount };

// The item can be ticked but has no ItemIsEditable, so no text can be typed beside the box.
QTableWidgetItem* checkItem(bool on)
{
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    return item;
}
} // namespace

TFrmBNoManger::TFrmBNoManger(AccountSetManager* manager, QString dbName, AccountSetPrompts prompts, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_dbName(std::move(dbName))
    , m_prompts(std::move(prompts))
{
    setObjectName(QStringLiteral("FrmBNoManger"));
    setWindowTitle(QStringLiteral("编号管理"));
    auto* layout = new QVBoxLayout(this);
    grid = new QTableWidget(0, ColCount, this);
    grid->setHorizontalHeaderLabels({ QStringLiteral("类型名称"), QStringLiteral("前缀"), QStringLiteral("最近号"), QStringLiteral("前缀"),
                                      QStringLiteral("年"), QStringLiteral("月"), QStringLiteral("日"), QStringLiteral("长度") });
    grid->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grid);
    btnSave = new QPushButton(QStringLiteral("保存"), this);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnSave, &QPushButton::clicked, this, &TFrmBNoManger::saveClicked);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmBNoManger::load()
{
    // Without a manager or a set name the list is empty and the grid gets no rows.
    m_original = (m_manager && !m_dbName.isEmpty()) ? m_manager->billIds(m_dbName) : QList<BillIdRow>{};
    grid->setRowCount(int(m_original.size()));
    for (int r = 0; r < m_original.size(); ++r) {
        const BillIdRow& b = m_original[r];
        auto* title = new QTableWidgetItem(b.tableTitle);
        title->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable); // the key
        grid->setItem(r, Title, title);
        grid->setItem(r, Prex, new QTableWidgetItem(b.prex));
        grid->setItem(r, LastId, new QTableWidgetItem(QString::number(b.lastId)));
        grid->setItem(r, IsPrex, checkItem(b.isPrex));
        grid->setItem(r, IsYear, checkItem(b.isYear));
        grid->setItem(r, IsMonth, checkItem(b.isMonth));
        grid->setItem(r, IsDate, checkItem(b.isDate));
        grid->setItem(r, ILen, new QTableWidgetItem(QString::number(b.iLen)));
    }
}

// Reads the rows in grid order, so entry r belongs to m_original[r]. The braces fill BillIdRow by
// position, so their order must follow that type.
QList<BillIdRow> TFrmBNoManger::edited() const
{
    QList<BillIdRow> out;
    // Blanks around the number are accepted: " 12 " gives 12. "12a" or an empty cell throws, which
    // abandons the whole list and not just this row.
    auto number = [this](int r, int c) {
        bool ok = false;
        const int v = grid->item(r, c)->text().trimmed().toInt(&ok);
        if (!ok)
            throw AccountSetError(QStringLiteral("Not a number: %1").arg(grid->item(r, c)->text()));
        return v;
    };
    auto checked = [this](int r, int c) { return grid->item(r, c)->checkState() == Qt::Checked; };
    for (int r = 0; r < grid->rowCount(); ++r)
        out.append({ grid->item(r, Title)->text(), grid->item(r, Prex)->text(), number(r, LastId), checked(r, IsPrex),
                     checked(r, IsYear), checked(r, IsMonth), checked(r, IsDate), number(r, ILen) });
    return out;
}

void TFrmBNoManger::saveClicked()
{
    try {
        if (!m_manager || m_dbName.isEmpty())
            throw AccountSetError(QStringLiteral("No account set"));
        // edited() is evaluated before saveBillIds() is entered, so a bad number stops the save
        // before the manager is called. The log gets the cause and the user a general message; the
        // reload is skipped, so the typed values stay in the grid.
        m_manager->saveBillIds(m_dbName, m_original, edited());
    } catch (const std::exception& e) {
        m_prompts.log(QString::fromUtf8(e.what()));
        m_prompts.warn(AccountSetTexts::SaveFailed);
        return;
    }
    m_prompts.inform(AccountSetTexts::SaveDone);
    load();
}
