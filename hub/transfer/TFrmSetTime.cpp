/*
 * Shows one date-time editor for each listed last-run column and writes the times back through
 * TransferConfig. The column name is the key throughout: it reads the value, names the widget,
 * finds the editor and stores the result. A single m_edited flag covers all editors, so one change
 * makes save() write every column.
 */
#include "TFrmSetTime.h"

#include "TransferConfig.h"

#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

TFrmSetTime::TFrmSetTime(TransferConfig& config, QWidget* owner)
    : QDialog(owner)
    , m_config(config)
{
    setObjectName(QStringLiteral("FrmSetTime"));
    setWindowTitle(QStringLiteral("传输时间"));
    m_message = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
    const std::pair<const char*, QString> fields[] = {
        {"onedownDataDate", QStringLiteral("促销下载时间")},    {"downDataDate", QStringLiteral("会员下载时间")},
        {"upFDLStockDate", QStringLiteral("请货单上传时间")},   {"downFDPSDate", QStringLiteral("配送单下载时间")},
        {"upStockInDetailDate", QStringLiteral("验收单更新时间")}, {"upHistoryDate", QStringLiteral("销售单更新时间")},
    };
    auto* form = new QFormLayout;
    for (const auto& [column, caption] : fields) {
        auto* e = new QDateTimeEdit(this);
        e->setObjectName(QString::fromLatin1(column));
        e->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // A column without a recorded run starts at 2000-01-01 00:00:00, and that time is stored
        // if another field is edited and saved.
        e->setDateTime(m_config.lastRun(QString::fromLatin1(column))
                           .value_or(QDateTime(QDate(2000, 1, 1), QTime(0, 0))));
        // Connected after setDateTime, since filling in the loaded value would otherwise count as
        // an edit.
        connect(e, &QDateTimeEdit::dateTimeChanged, this, [this] { m_edited = true; });
        form->addRow(caption, e);
        m_edits.emplace_back(QString::fromLatin1(column), e);
    }
    saveButton = new QPushButton(QStringLiteral("保存"), this);
    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    connect(saveButton, &QPushButton::clicked, this, &TFrmSetTime::save);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Matches the exact column name, such as "downDataDate"; an unknown name gives nullptr, so callers
// must check.
QDateTimeEdit* TFrmSetTime::editFor(const QString& column) const
{
    for (const auto& [c, e] : m_edits)
        if (c == column)
            return e;
    return nullptr;
}

void TFrmSetTime::save()
{
    if (!m_edited)
        return;
    for (const auto& [column, e] : m_edits)
        m_config.setLastRun(column, e->dateTime());
    m_edited = false;
    m_message(QStringLiteral("保存成功"));
    accept();
}
