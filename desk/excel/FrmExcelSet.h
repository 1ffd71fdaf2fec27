#pragma once
// TFrmExcelSet "模版设置": the editor of the spreadsheet column maps (its
// captions section is "FrmSet"; the class is named apart from smsburst's
// modem settings window). Two modes: "创建模版" works on TT.mdb, "打开模版" on a chosen
// .zxl. The rules are in ColumnMapEditor; this window shows them.
#include "ColumnMapEditor.h"
#include "rights/RightsBaseDialog.h"

#include <memory>

class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QWidget;

class TFrmExcelSet : public TRightsBaseDialog {
    Q_OBJECT
public:
    explicit TFrmExcelSet(QWidget* owner = nullptr);
    ~TFrmExcelSet() override;

    ColumnMapEditor& editor() { return *m_editor; }

    void ConnectAccountSet();
    void CreateMode();
    void OpenMode();            // asks for the .zxl file
    void LoadExcelHeader();     // "选择Excel"
    void ChooseTable(const QString& table);   // "选择表"
    void AddToMap();            // "添加到匹配结果"
    void DeleteMapRow();        // "删除"
    void SaveData();            // "保存数据"
    void SaveAs();              // "另存模版"
    void Reload();              // the grids from the working file

    QRadioButton* rbCreate;
    QRadioButton* rbOpen;
    QWidget* pnlCreate;
    QPushButton* btnExcel;
    QComboBox* cbTable;
    QWidget* pnlOpen;
    QPushButton* btnTemplate;
    QListWidget* lstFields;      // TmpIN
    QTableWidget* gridXls;       // TmpXLS
    QTableWidget* gridMap;       // ININF "匹配结果"
    QLineEdit* edtCaption;
    QLineEdit* edtRemark;
    QLineEdit* edtTableName;
    QPushButton* btnAdd;
    QPushButton* btnDelete;
    QPushButton* btnSave;
    QPushButton* btnSaveAs;
    QPushButton* btnClose;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void mapCellEdited(int row, int column);

    std::unique_ptr<ColumnMapEditor> m_editor;
    bool m_loading = false;
    bool m_shown = false;
};
