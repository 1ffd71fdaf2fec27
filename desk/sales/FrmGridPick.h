#pragma once
// What the bill editor's small pick lists share: a grid over server rows with
// its stored layout, "确定" (or a double click) takes the current row,
// "关闭" takes nothing. The rows are opened at the first showing; the layout
// is saved when the window closes.
#include "ClientDataSet.h"
#include "FrmBase.h"
#include "GridModel.h"

#include <QSize>
#include <vector>

class ListGrid;
class QPushButton;

class TFrmGridPick : public TFrmBase {
    Q_OBJECT
public:
    ~TFrmGridPick() override;

    bool Accepted = false;

    // Takes the current row (derived windows read it, then call pick()).
    virtual void sptOKClick() = 0;

    ListGrid* Grid;
    QPushButton* sptOK;
    QPushButton* sptClose;

protected:
    TFrmGridPick(QWidget* owner, const QString& name, const QString& title, QSize size);
    // The rows, opened at the first showing.
    virtual void loadRows() = 0;
    // Opens the rows and shows them with the stored layout.
    void openRows(const QString& sql, std::vector<Value> params);
    // The data-set row of the grid's current row (the first row when none is
    // current), or -1 when the list is empty.
    int currentRow() const;
    // Closes the window with the row taken.
    void pick();

    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

    ClientDataSet TCD;

private:
    bool m_loaded = false;
};
