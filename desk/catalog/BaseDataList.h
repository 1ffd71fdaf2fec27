#pragma once
// The part the item, partner and employee lists share beyond the list frame:
// "新增" (also Ctrl+N and the pop-up), "修改" (also double click, Enter in
// the grid and the pop-up "保存") and "删除" (also the pop-up), each with its
// modal editor. New refreshes the list afterwards, edit does not.
#include "kit/ListFrame.h"

#include <memory>

class QDialog;
class QPushButton;

class TFrmBaseDataList : public TFrmBaseList {
    Q_OBJECT
public:
    TFrmBaseDataList(QWidget* parent, const QString& keyColumn);

    void NewRecord();
    void EditRecord();
    void DeleteRecord();

    QPushButton* sptNew;
    QPushButton* sptOK;
    QPushButton* sptDelete;

protected:
    // The editor for a row key (-1: a new row).
    virtual std::unique_ptr<QDialog> makeEditor(qint64 key) = 0;
    // The question before deleting the current row (default: 1034).
    virtual bool confirmDelete();
    void showEvent(QShowEvent* e) override;

    // The data set row of the grid's current row; -1 when the list is empty.
    int currentRow();
    QString m_keyColumn;
};
