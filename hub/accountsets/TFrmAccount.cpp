/*
 * Lists the account sets in a grid and runs the commands on them, from a context menu or from
 * buttons. Grid row r stands for m_rows[r]: reload() fills both together and currentRow() maps the
 * selection back. The commands on a set take their row from confirmedRow(), which asks for an
 * administrator first, except the rebuild, which uses currentRow() directly. Menu entries and
 * command buttons run through guarded(), so a std::exception that a command does not handle ends
 * in the log and not in Qt's event loop.
 */
#include "TFrmAccount.h"

#include "TFrmAccountCreate.h"
#include "TFrmAccountUpdate.h"
#include "TFrmBackUp.h"
#include "TFrmClearAccount.h"
#include "TFrmReStroe.h"
#include "maintenance/FrmAdmin.h"
#include "maintenance/MaintenanceHost.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {
// Lets the administrator dialog report through the prompts of this window. It holds a reference,
// so the prompts must outlive it.
class PromptSink : public MessageSink {
public:
    explicit PromptSink(const AccountSetPrompts& p) : m_p(p) {}
    void inform(const QString& text) override { m_p.inform(text); }
    void warn(const QString& text) override { m_p.warn(text); }

private:
    const AccountSetPrompts& m_p;
};
} // namespace

TFrmAccount::TFrmAccount(AccountSetManager& manager, std::function<QStringList()> rebuildTables, AccountSetPrompts prompts,
                         QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_rebuildTables(std::move(rebuildTables))
    , m_prompts(std::move(prompts))
{
    setObjectName(QStringLiteral("FrmAccount"));
    setWindowTitle(QStringLiteral("帐套管理"));
    // confirmedRow() calls this function object and not the method, so assigning another one
    // changes the check for the commands that go through confirmedRow().
    confirmSqlAdmin = [this](const QString& dbName) { return ConfirmSqlAdmin(dbName); };

    auto* layout = new QVBoxLayout(this);
    grid = new QTableWidget(0, 3, this);
    grid->setHorizontalHeaderLabels({ QStringLiteral("帐套名称"), QStringLiteral("公司名称"), QStringLiteral("主数据") });
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->horizontalHeader()->setStretchLastSection(true);
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(grid);

    popup = new QMenu(this);
    // `slot` is captured by value because the connection outlives this helper's parameters; the
    // inner [&] is enough since guarded() runs it at once.
    auto item = [this](const QString& text, void (TFrmAccount::*slot)()) {
        connect(popup->addAction(text), &QAction::triggered, this, [this, slot] { guarded([&] { (this->*slot)(); }); });
    };
    item(QStringLiteral("设置为主帐套"), &TFrmAccount::setMainClicked);
    item(QStringLiteral("新增帐套"), &TFrmAccount::addClicked);
    item(QStringLiteral("删除帐套"), &TFrmAccount::deleteClicked);
    item(QStringLiteral("清空帐套"), &TFrmAccount::clearClicked);
    item(QStringLiteral("帐套备份"), &TFrmAccount::backupClicked);
    item(QStringLiteral("帐套恢复"), &TFrmAccount::restoreClicked);
    item(QStringLiteral("修复帐套"), &TFrmAccount::rebuildClicked);
    // A scroll area reports this position in viewport coordinates, so it is mapped from the
    // viewport; mapping from the grid would shift the menu by the header and frame.
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { popup->popup(grid->viewport()->mapToGlobal(pos)); });

    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnAdd = new QPushButton(QStringLiteral("新增"), this);
    btnBackup = new QPushButton(QStringLiteral("备份"), this);
    btnRestore = new QPushButton(QStringLiteral("恢复"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnAdd);
    buttons->addWidget(btnBackup);
    buttons->addWidget(btnRestore);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnAdd, &QPushButton::clicked, this, [this] { guarded([&] { addClicked(); }); });
    connect(btnBackup, &QPushButton::clicked, this, [this] { guarded([&] { backupClicked(); }); });
    connect(btnRestore, &QPushButton::clicked, this, [this] { guarded([&] { restoreClicked(); }); });

    // The catalogue must be ensured before it is listed. If either call throws a std::exception,
    // the error is logged and the dialog still opens, with an empty grid.
    guarded([&] {
        m_manager.ensureCatalogue();
        reload();
    });
}

void TFrmAccount::guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        // Drops a wait cursor that the failed action may have left behind; with no override cursor
        // set, Qt ignores the call.
        QApplication::restoreOverrideCursor();
        m_prompts.log(QString::fromUtf8(e.what()));
    }
}

// Rereads the list and keeps the selection by position, not by set. With three rows and the last
// one (2) deleted, qBound(0, 2, 1) selects row 1; on the first load the current row is -1 and
// becomes 0. An empty list is skipped because its upper bound would be -1, below the lower one.
void TFrmAccount::reload()
{
    const int keep = grid->currentRow();
    m_rows = m_manager.list();
    grid->setRowCount(int(m_rows.size()));
    for (int r = 0; r < m_rows.size(); ++r) {
        grid->setItem(r, 0, new QTableWidgetItem(m_rows[r].name));
        grid->setItem(r, 1, new QTableWidgetItem(m_rows[r].company));
        auto* pos = new QTableWidgetItem;
        pos->setCheckState(m_rows[r].isPos ? Qt::Checked : Qt::Unchecked);
        // Leaving out ItemIsUserCheckable makes the mark display only; the main set is changed
        // through setMainClicked().
        pos->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        grid->setItem(r, 2, pos);
    }
    if (!m_rows.isEmpty())
        grid->setCurrentCell(qBound(0, keep, int(m_rows.size()) - 1), 0);
}

// Returns a copy, so the row a command holds stays valid when reload() replaces m_rows. Empty when
// no row is current, which Qt reports as -1.
std::optional<AccountSetRow> TFrmAccount::currentRow() const
{
    const int r = grid->currentRow();
    if (r < 0 || r >= m_rows.size())
        return std::nullopt;
    return m_rows[r];
}

// The answer is taken from admin.confirmed(), not from the dialog's return code. The credentials
// are checked against the set named by dbName.
bool TFrmAccount::ConfirmSqlAdmin(const QString& dbName)
{
    PromptSink sink(m_prompts);
    TFrmAdmin admin([this, dbName](const QString& id, const QString& password) { return m_manager.checkAdmin(dbName, id, password); },
                    sink, this);
    m_prompts.runDialog(admin);
    return admin.confirmed();
}

// The row is tested first, so no administrator dialog appears without a selection. A missing row
// and a refused check give the same empty result, and the callers just stop.
std::optional<AccountSetRow> TFrmAccount::confirmedRow()
{
    const auto row = currentRow();
    if (!row || !confirmSqlAdmin(row->dbName))
        return std::nullopt;
    return row;
}

void TFrmAccount::setMainClicked()
{
    const auto row = confirmedRow();
    if (!row)
        return;
    const int keep = grid->currentRow();
    m_manager.setMain(row->id);
    // The new mark is shown before the restart notice; quit() and accept() follow. If setMain()
    // throws, none of this happens and the dialog stays open.
    reload();
    grid->setCurrentCell(keep, 0);
    m_prompts.inform(AccountSetTexts::RestartNeeded);
    m_prompts.quit();
    accept();
}

void TFrmAccount::addClicked()
{
    TFrmAccountCreate create(m_manager, m_prompts, this);
    m_prompts.runDialog(create);
    // Runs whatever the dialog returned; after a cancelled creation it merely rereads the list.
    reload();
}

void TFrmAccount::deleteClicked()
{
    const auto row = confirmedRow();
    if (!row)
        return;
    // The main set is refused before the confirmation, so the user is not asked about a deletion
    // that will not happen.
    if (row->isPos) {
        m_prompts.warn(AccountSetTexts::MainNotDeletable);
        return;
    }
    if (!m_prompts.confirm(AccountSetTexts::ConfirmDelete))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Caught here and not left to guarded(), so that the user sees the reason. The cursor is
    // restored before the warning, and the return skips the reload.
    try {
        m_manager.remove(*row);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        m_prompts.warn(AccountSetTexts::DeleteFailed + QString::fromUtf8(e.what()));
        return;
    }
    QApplication::restoreOverrideCursor();
    reload();
}

void TFrmAccount::clearClicked()
{
    const auto row = confirmedRow();
    if (!row)
        return;
    TFrmClearAccount clear(m_manager, row->dbName, m_prompts, this);
    m_prompts.runDialog(clear);
}

void TFrmAccount::backupClicked()
{
    const auto row = confirmedRow();
    if (!row)
        return;
    TFrmBackUp backup(m_manager, row->dbName, m_prompts, this);
    m_prompts.runDialog(backup);
}

void TFrmAccount::restoreClicked()
{
    const auto row = confirmedRow();
    if (!row)
        return;
    // Tested before the restore dialog opens, so a set in use is refused before a file is chosen.
    if (m_manager.inUse(row->dbName)) {
        m_prompts.warn(AccountSetTexts::InUse);
        return;
    }
    TFrmReStroe restore(m_manager, row->dbName, m_prompts, this);
    // TFrmReStroe accepts after a successful restore and its call to quit(), so this dialog closes
    // as well; otherwise it stays open.
    if (m_prompts.runDialog(restore) == QDialog::Accepted)
        accept();
}

void TFrmAccount::rebuildClicked()
{
    const auto row = currentRow();
    if (!row)
        return;
    // The table list is passed as a function, so it is fetched when the repair starts and not when
    // the dialog opens.
    TFrmAccountUpdate update(m_manager, row->dbName, row->name, m_rebuildTables, m_prompts, this);
    if (m_prompts.runDialog(update) == QDialog::Accepted)
        accept();
}
