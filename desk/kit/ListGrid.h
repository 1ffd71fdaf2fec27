#pragma once
// The data grid of the list windows: a table view over GridModel with the
// row-number column "序", alternating rows, the area under the last row
// filled with empty rows, title-click sorting, ledger money columns, Tab
// stops per column and a footer row with sums and counts.
#include "GridModel.h"

#include <QTableView>
#include <QWidget>
#include <functional>

class LedgerMoneyDelegate;
class QAbstractButton;

class ListGridView : public QTableView {
    Q_OBJECT
public:
    explicit ListGridView(QWidget* parent = nullptr);
    GridModel* gridModel() const { return qobject_cast<GridModel*>(model()); }

protected:
    void paintEvent(QPaintEvent* e) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void paintFillerRows();
    QAbstractButton* m_corner = nullptr;
};

class GridFooter : public QWidget {
    Q_OBJECT
public:
    explicit GridFooter(ListGridView* view, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    ListGridView* m_view;
};

class ListGrid : public QWidget {
    Q_OBJECT
public:
    explicit ListGrid(QWidget* parent = nullptr);

    GridModel* model() const { return m_model; }
    ListGridView* view() const { return m_view; }
    GridFooter* footer() const { return m_footer; }

    // The columns as designed (order, titles, widths, visibility, formats).
    void setColumns(std::vector<GridColumn> columns);
    void setSource(std::shared_ptr<GridSource> source);

    int columnCount() const { return m_model->columnCount(); }
    // A column with its current width and visibility from the view.
    GridColumn column(int logical) const;
    void setColumn(int logical, const GridColumn& c);
    int columnOfField(const QString& field) const { return m_model->columnOfField(field); }
    int visualIndex(int logical) const;
    void moveColumn(int logical, int toVisual);
    // Shown columns, left to right.
    std::vector<int> shownColumns() const;

    // Cells take typing only when a window switches it on (see
    // GridModel::setCellEditing); a grid is read-only otherwise.
    void setCellEditing(bool on);

    // While disabled the view does not repaint (layouts are applied in one go).
    void setDataControlsEnabled(bool on);

    // Widens the shown columns whose cells need more room than they have
    // (never narrows one).
    void fitColumnsToContents();

    // Reload and refresh drop the sort order.
    void clearSort();
    // Whether a click on a title sorts the rows (it does unless switched
    // off: a list that keeps the server's order shows no sort mark either).
    void setTitleSorting(bool on);

    // The source row (data set row) of the row the operator has on screen:
    // a sorted grid shows rows in another order than its data set holds them,
    // so every action on "the current row" goes through here. Without a
    // current row it is the first row shown; -1 when the grid is empty.
    int currentRow() const;
    // Makes the row showing a source row the current one.
    void setCurrentRow(int sourceRow);

signals:
    void titleClicked(int logical);

private:
    void applyLook(int logical);
    void onTitleClicked(int logical);
    // The row numbers as wide as the highest one needs.
    void fitRowNumbers();
    // Columns widened where their footer text needs more room.
    void fitFooters();

    GridModel* m_model;
    ListGridView* m_view;
    GridFooter* m_footer;
    LedgerMoneyDelegate* m_ledger;
    bool m_titleSorting = true;
};
