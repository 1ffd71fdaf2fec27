#pragma once
// TFrmBaseGoodsEdit: one consumption item (B_Goods), modal. After each OK
// the editor goes on with a new item: the next free code after the saved
// one, with the saved item's kind, unit, type and brand. The third page
// holds the item's three pictures (img1 .. img3) as image file bytes.
#include "BaseDataEdit.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QTabWidget;

class TFrmBaseGoodsEdit : public TFrmBaseDataEdit {
    Q_OBJECT
public:
    TFrmBaseGoodsEdit(QWidget* parent, qint64 recordKey);

    // Picture n (1..3) from a file; refused with a message when the file is
    // not a picture or too large. True when taken.
    bool LoadPicture(int n, const QString& path);
    void ClearPicture(int n);

    QTabWidget* bsSkinPageControl1;
    QComboBox* cmbGType;
    QLineEdit* edtG_ID;
    QLineEdit* edtG_Name;
    QCheckBox* chkisCH;
    QLabel* Image[3];

protected:
    void StartNext() override;

private:
    void choosePicture(int n);
    QString m_lastGID, m_lastGType, m_lastUnit, m_lastType, m_lastMark;
};
