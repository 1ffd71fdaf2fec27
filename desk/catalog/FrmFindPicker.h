#pragma once
// TFrmFindPicker: the searchable picker of one row (items or employees; the
// design comes from a PickerConfig). A tree of one of three category lists
// filters the list; the search box lists the rows containing its text in
// any search column, at every change or, with "search on Space" ticked,
// when Space is pressed. OK, a double click or Enter in the grid choose the
// current row: Accepted, ChosenKey, ChosenCode. Run it through Pickers.
#include "ClientDataSet.h"
#include "PickerRules.h"
#include "kit/FrmBase.h"

#include <cstdint>

class ListGrid;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class RadioGroup;

class TFrmFindPicker : public TFrmBase {
    Q_OBJECT
public:
    TFrmFindPicker(QWidget* owner, PickerConfig config);

    bool Accepted = false;
    QString ChosenCode;
    std::int64_t ChosenKey = -1;

    const PickerConfig& config() const { return m_config; }
    ClientDataSet TCD;

    QTreeWidget* Tree;
    RadioGroup* RadioGroup1;      // the three tree sources
    QLineEdit* Edit1;             // search text
    QCheckBox* CheckBox1;         // search on Space
    ListGrid* Grid;
    QPushButton* sptOK;
    QPushButton* sptClose;

    void Reload(const SqlCondition& condition);
    void FillTree(int choice);
    void TreeClick(QTreeWidgetItem* item);
    // OK, double click, Enter in the grid: nothing when the list is empty.
    void Choose();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void done(int r) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void searchNow(const QString& text);
    void saveLayout();

    PickerConfig m_config;
    bool m_layoutSaved = false;
};

class TFrmFindGoods : public TFrmFindPicker {
    Q_OBJECT
public:
    explicit TFrmFindGoods(QWidget* owner = nullptr) : TFrmFindPicker(owner, PickerRules::Goods()) {}
};

class TFrmFindEmp : public TFrmFindPicker {
    Q_OBJECT
public:
    explicit TFrmFindEmp(QWidget* owner = nullptr) : TFrmFindPicker(owner, PickerRules::Employees()) {}
};
