/*
 * Rebuilds one account set and shows the progress in two gauges and a read-only memo.
 * repairClicked() passes the manager a set of callbacks and calls rebuild() directly, so the
 * window is blocked until it returns. Success ends with a notice, quit() and accept(); a failure
 * leaves the dialog open with the reason in the memo.
 */
#include "TFrmAccountUpdate.h"

#include "AccountSetManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TFrmAccountUpdate::TFrmAccountUpdate(AccountSetManager& manager, QString dbName, const QString& setName,
                                     std::function<QStringList()> tables, AccountSetPrompts prompts, QWidget* parent)
    : QDialog(parent)
    , m_manager(manager)
    , m_dbName(std::move(dbName))
    , m_tables(std::move(tables))
    , m_prompts(std::move(prompts))
{
    setObjectName(QStringLiteral("FrmAccountUpdate"));
    setWindowTitle(QStringLiteral("修复帐套"));
    auto* layout = new QVBoxLayout(this);
    lblTitle = new QLabel(QStringLiteral("修复【") + setName + QStringLiteral("】帐套"), this);
    layout->addWidget(lblTitle);
    chkStock = new QCheckBox(QStringLiteral("重新核算库存"), this);
    layout->addWidget(chkStock);
    gauge1 = new QProgressBar(this);
    gauge2 = new QProgressBar(this);
    layout->addWidget(gauge1);
    layout->addWidget(gauge2);
    memo = new QPlainTextEdit(this);
    memo->setReadOnly(true);
    layout->addWidget(memo);
    btnRepair = new QPushButton(QStringLiteral("修复"), this);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnRepair);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnRepair, &QPushButton::clicked, this, &TFrmAccountUpdate::repairClicked);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmAccountUpdate::repairClicked()
{
    AccountSetManager::RebuildProgress progress;
    progress.started = [this](int tables) {
        // Two steps are added to the tables, one for the start and one for the end. With 10 tables
        // the maximum is 12: the start sets 1, index 0 sets 2, index 9 sets 11, and 12 is set
        // after rebuild() returns.
        gauge1->setMaximum(tables + 2);
        gauge1->setValue(1);
    };
    progress.table = [this](int index, const QString&) {
        gauge1->setValue(index + 2);
        // Lets the window repaint during the blocking call. User input is held back, so a click on
        // a button cannot start a second repair or close the dialog halfway.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    };
    progress.columns = [this](int done, int total) {
        gauge2->setMaximum(total);
        gauge2->setValue(done);
    };
    progress.log = [this](const QString& line) { memo->appendPlainText(line); };
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        // m_tables() is called inside the try, so a failure to get the list is reported like a
        // failure of the rebuild.
        m_manager.rebuild(m_dbName, m_tables(), chkStock->isChecked(), progress);
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        const QString text = QString::fromUtf8(e.what());
        memo->appendPlainText(text);
        m_prompts.warn(text);
        return;
    }
    QApplication::restoreOverrideCursor();
    gauge1->setValue(gauge1->maximum());
    m_prompts.inform(AccountSetTexts::RebuildDone);
    m_prompts.quit();
    accept();
}
