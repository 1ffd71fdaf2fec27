#pragma once
// "清空数据操作": clearing of business data after the administrator check.
#include "MaintenanceService.h"

#include <QDialog>
#include <QList>

#include <functional>

class QCheckBox;
class MessageSink;

class TFrmClearDB : public QDialog {
    Q_OBJECT
public:
    TFrmClearDB(const MaintenanceService& service, MessageSink& sink, QWidget* parent = nullptr);

    // The administrator check on the dialog's connection; shows TFrmAdmin
    // modally unless replaced.
    std::function<bool(SqliteDb&)> confirmAdmin;

    QList<ClearBox> tickedBoxes() const;
    void setTicked(ClearBox box, bool ticked);
    // "清空数据"; true when the data was cleared.
    bool clearData();

private:
    const MaintenanceService& m_service;
    MessageSink& m_sink;
    QList<QCheckBox*> m_boxes;   // in clearBoxes() order
};
