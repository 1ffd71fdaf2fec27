#pragma once
// TFrmBaseGridCol "显示列设置": the column editor of one grid layout. Edits
// are held until "保存(F4)" writes them all; "关闭" (Esc) drops them. A double
// click on the group box "显示列" switches the developer mode (every row,
// titles, hidden columns, rows added and deleted, the tab "控制" with the
// import from another layout).
#include "GridLayoutStore.h"

#include "FrmBase.h"

class QGroupBox;
class QLineEdit;
class QTabWidget;
class QTableWidget;
class QLabel;
class QPushButton;
class QWidget;

class TFrmBaseGridCol : public TFrmBase {
    Q_OBJECT
public:
    TFrmBaseGridCol(GridLayoutStore& store, const QString& layout, QWidget* parent = nullptr);

    // Columns of the editor's grid.
    enum Column { FileTitle, UserTitle, Show, Money, GridMoney, Footer, Sum, Count, Cursor, Edit, DataType, FileName,
                  ReadOnly, ColumnCount };

    bool saved() const { return m_saved; }
    bool developerMode() const { return m_developer; }
    void setDeveloperMode(bool on);

    // The rows as edited now (all of them, shown or not).
    std::vector<GridLayoutRow> rows() const;
    QTableWidget* Grid() const { return m_grid; }
    int rowOfField(const QString& fileName) const;

    void Save();                         // "保存(F4)"
    void AddRow();                       // developer mode
    void DeleteRow(int row);             // developer mode
    // "导入": copies the import layout's definitions into the rows whose
    // FileName occurs exactly once there, then saves; "导入完成！".
    void Import(const QString& fromLayout);

    QLineEdit* ImportName;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    // Captions from language.cs at every showing.
    void showEvent(QShowEvent* e) override;

private:
    void load();
    void addRow(const GridLayoutRow& r);
    void onItemChanged(int row, int column);
    void applyMode();
    // Width and show order of a row, kept on its FileName cell.
    void keepPlacement(int row, const GridLayoutRow& r);
    // The rows into the store; new rows get their D_ID.
    void storeRows();

    GridLayoutStore& m_store;
    QString m_layout;
    QGroupBox* m_box;
    QTableWidget* m_grid;
    QTabWidget* m_tabs;
    QWidget* m_controlTab;
    QWidget* m_navigator;
    std::vector<qint64> m_ids;       // D_ID per grid row (0: new)
    std::vector<qint64> m_deleted;
    bool m_developer = false;
    bool m_saved = false;
    bool m_loading = false;
};
