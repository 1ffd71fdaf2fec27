#pragma once
// TFrmSendLog "发送记录": the rows of MSendLog, all at first, then those of a
// range of whole days; exported as a spreadsheet and printed.
#include "SendLog.h"

#include <QDialog>

class QDateEdit;
class QPrinter;
class QPushButton;
class QTableWidget;

class TFrmSendLog : public QDialog {
    Q_OBJECT
public:
    explicit TFrmSendLog(SqliteDb& log, QWidget* parent = nullptr);

    QDateEdit* dateFrom = nullptr;
    QDateEdit* dateTo = nullptr;
    QTableWidget* grid = nullptr;   // "发送内容列表"
    QPushButton* btnRefresh = nullptr;
    QPushButton* btnExport = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnClose = nullptr;

    void RefreshClick();
    void ExportClick();
    void PrintClick();
    void printTo(QPrinter& printer) const;
    const std::vector<SendLogRow>& rows() const { return m_rows; }

private:
    void showRows(std::vector<SendLogRow> rows);
    SqliteDb& m_db;
    std::vector<SendLogRow> m_rows;
};
