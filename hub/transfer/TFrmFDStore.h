#pragma once
// "查询分店库存": the stock every branch uploaded to headquarters, searched by
// code, name, bar code or article number, shown per branch and exported.
#include "BranchStockQuery.h"

#include <QDialog>

#include <functional>

class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeWidget;

class TFrmFDStore : public QDialog {
    Q_OBJECT
public:
    TFrmFDStore(BranchTransfer& transfer, QWidget* owner);

    QTreeWidget* branchTree;
    QLineEdit* searchEdit;
    QPushButton* findButton;
    QTableWidget* grid;
    QPushButton* exportButton;
    QPushButton* closeButton;

    void find();
    // A click on the tree: "全部" or a branch.
    void selectBranch(const QString& name);
    // An entry of "导出" (its kind); the file comes from the save dialog.
    void exportKind(int kind);
    void setMessageSink(std::function<void(const QString&)> sink) { m_message = std::move(sink); }
    // The save dialog (starting name "file1"); "" when cancelled.
    void setSaveDialog(std::function<QString(const QString&)> ask) { m_ask = std::move(ask); }
    int shownRows() const;

private:
    void fillGrid();
    BranchTransfer& m_transfer;
    BranchStockQuery m_query;
    std::vector<BranchStockQuery::Column> m_columns;
    Wire::RowSet m_rows;
    QString m_branch;
    std::function<void(const QString&)> m_message;
    std::function<QString(const QString&)> m_ask;
};
