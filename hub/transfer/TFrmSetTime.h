#pragma once
// "传输时间": the last-run times of the transfers, edited by hand.
#include <QDialog>

#include <functional>

class TransferConfig;
class QDateTimeEdit;
class QPushButton;

class TFrmSetTime : public QDialog {
    Q_OBJECT
public:
    TFrmSetTime(TransferConfig& config, QWidget* owner);

    QDateTimeEdit* editFor(const QString& column) const;
    QPushButton* saveButton;
    QPushButton* closeButton;
    // "保存": stores and closes when something was edited; otherwise nothing happens.
    void save();
    void setMessageSink(std::function<void(const QString&)> sink) { m_message = std::move(sink); }

private:
    TransferConfig& m_config;
    std::vector<std::pair<QString, QDateTimeEdit*>> m_edits;
    bool m_edited = false;
    std::function<void(const QString&)> m_message;
};
