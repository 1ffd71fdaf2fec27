#pragma once
// TFrmFastSMS "常用短语": the message templates of FastSMS.ini; choosing one
// hands its text to the sending window. The list is saved when it closes.
#include "FastSms.h"

#include <QDialog>

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

class TFrmFastSMS : public QDialog {
    Q_OBJECT
public:
    explicit TFrmFastSMS(QWidget* parent = nullptr);

    // The chosen template's text; null when none was chosen.
    const QString& chosen() const { return m_chosen; }
    std::vector<SmsTemplate> templates() const;

    QComboBox* cbType = nullptr;
    QPlainTextEdit* edText = nullptr;
    QTreeWidget* list = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnDelete = nullptr;
    QPushButton* btnChoose = nullptr;
    QPushButton* btnClose = nullptr;

    void AddClick();
    void DeleteClick();
    void ChooseClick();

    void done(int r) override;

private:
    void addRow(const SmsTemplate& t);
    QString m_chosen;
    bool m_saved = false;
};
