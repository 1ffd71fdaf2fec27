#pragma once
// TFrmPrintDesignAdd "新加": the name of a new template and whether it
// starts as a copy of the template shown ("选定格式") or empty ("空白格式").
#include "rights/RightsBaseDialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TFrmPrintDesignAdd : public TRightsBaseDialog {
    Q_OBJECT
public:
    explicit TFrmPrintDesignAdd(QWidget* owner = nullptr);

    bool Accepted = false;
    bool blankChosen() const;

    // "确定": a name that is empty or not a plain file name shows 1069 and
    // keeps the dialog open; otherwise Accepted and closed.
    void Ok();

    QLabel* Label1 = nullptr;
    QLineEdit* edtPath = nullptr;
    QGroupBox* RadioGroup1 = nullptr;
    QRadioButton* rbSelected = nullptr;
    QRadioButton* rbBlank = nullptr;
    QPushButton* btnOk = nullptr;
    QPushButton* btnClose = nullptr;
};
