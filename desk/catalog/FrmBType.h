#pragma once
// TFrmBType: the category lists (B_BaseType), an MDI child with one tab per
// list kind. The tabs are the values of the section
// FrmBTypebsSkinTabControl1 of language.cs (the design's "品类" and "品牌"
// seed its first two keys); the grid lists the rows of the current tab's
// kind. New, edit, delete, print, refresh, column editor; Ctrl+F2 renames
// the kinds.
#include "ClientDataSet.h"
#include "kit/FrmBase.h"

#include <memory>

class ListGrid;
class QPushButton;
class QTabBar;

class TFrmBType : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBType(QWidget* parent = nullptr);
    ~TFrmBType() override;

    // The kind of the current tab (empty: no tabs).
    QString CurrentKind() const;
    // The printed grid's title: window caption + "-->" + the kind.
    QString PrintTitle() const;
    ClientDataSet& DataSet() { return *m_ds; }

    void Reload();
    void NewEntry();
    void EditEntry();
    void DeleteEntry();
    void PrintGrid();
    void EditColumns();
    void EditKinds();
    void LoadKinds();

    QTabBar* bsSkinTabControl1;
    ListGrid* Grid;
    QPushButton* sptNew;
    QPushButton* sptOK;
    QPushButton* sptDelete;
    QPushButton* sptEdit;
    QPushButton* sptExcel;
    QPushButton* sbtRefresh;
    QPushButton* sbtField;
    QPushButton* sptClose;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    std::unique_ptr<ClientDataSet> m_ds;
    bool m_opened = false;
};
