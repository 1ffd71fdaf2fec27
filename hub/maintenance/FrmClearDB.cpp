/*
 * Offers one check box per entry of clearBoxes() and clears the ticked groups from the live
 * database. clearData opens a connection, has the administrator confirmed on it, then clears
 * through the same connection. A failure or refusal at one of these steps returns false and leaves
 * the dialog open; success closes it.
 */
#include "FrmClearDB.h"

#include "ErrorLog.h"
#include "FrmAdmin.h"
#include "MaintenanceHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TFrmClearDB::TFrmClearDB(const MaintenanceService& service, MessageSink& sink, QWidget* parent)
    : QDialog(parent)
    , m_service(service)
    , m_sink(sink)
{
    setObjectName(QStringLiteral("FrmClearDB"));
    setWindowTitle(QStringLiteral("清空数据操作"));
    // The default check, set before the dialog can be used; a caller may assign another
    // afterwards. The result comes from confirmed(), so the return value of exec() is not needed.
    confirmAdmin = [this](SqliteDb& db) {
        TFrmAdmin admin(db, m_sink, this);
        admin.exec();
        return admin.confirmed();
    };

    auto* layout = new QVBoxLayout(this);
    auto* warning = new QLabel(MaintenanceText::ClearWarning, this);
    warning->setStyleSheet(QStringLiteral("color: red"));
    layout->addWidget(warning);
    // Boxes are created in list order, so position i in m_boxes stands for clearBoxes()[i];
    // tickedBoxes and setTicked rely on this.
    for (const ClearBoxDef& def : clearBoxes()) {
        auto* box = new QCheckBox(def.caption, this);
        m_boxes << box;
        layout->addWidget(box);
    }
    auto* clear = new QPushButton(QStringLiteral("清空数据"), this);
    clear->setObjectName(QStringLiteral("btnClear"));
    auto* close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(clear);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(clear, &QPushButton::clicked, this, [this] { clearData(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

QList<ClearBox> TFrmClearDB::tickedBoxes() const
{
    QList<ClearBox> out;
    for (int i = 0; i < m_boxes.size(); ++i) {
        if (m_boxes[i]->isChecked())
            out << clearBoxes()[i].box;
    }
    return out;
}

void TFrmClearDB::setTicked(ClearBox box, bool ticked)
{
    for (int i = 0; i < m_boxes.size(); ++i) {
        if (clearBoxes()[i].box == box)
            m_boxes[i]->setChecked(ticked);
    }
}

bool TFrmClearDB::clearData()
{
    // Local to the call: the connection lasts through the check and the clearing and is released
    // on every return.
    SqliteDb db;
    try {
        db = m_service.openLive();
    } catch (const MaintenanceError& e) {
        ErrorLog(m_service.errorLogFile(), QStringLiteral("FDServer")).write(MaintenanceText::loggedText(e));
        m_sink.warn(e.text());
        return false;
    }
    // An empty confirmAdmin counts as a refusal, so nothing is cleared without a check.
    if (!confirmAdmin || !confirmAdmin(db))
        return false;
    try {
        // Override cursors form a stack, so this one is taken off once on either path, and before
        // a message appears.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        MaintenanceService::clearData(db, tickedBoxes());
        QApplication::restoreOverrideCursor();
    } catch (const std::exception& e) {
        QApplication::restoreOverrideCursor();
        ErrorLog(m_service.errorLogFile(), QStringLiteral("FDServer"))
            .write(MaintenanceText::ClearFailed + MaintenanceText::loggedText(e));
        m_sink.warn(MaintenanceText::ClearFailed + MaintenanceText::shownText(e));
        return false;
    }
    m_sink.inform(MaintenanceText::ClearDone);
    accept();
    return true;
}
