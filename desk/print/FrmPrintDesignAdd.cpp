/*
 * Builds a small modal form that asks for a template name and one of two starting points, and
 * stays open until the name passes a check. The constructor creates the controls and wires both
 * buttons; Ok tests the name and ends the dialog, and blankChosen reads the radio choice, which
 * still works after closing because the controls live as long as the dialog object.
 */
#include "FrmPrintDesignAdd.h"

#include "QuoletPublic.h"
#include "TemplateFolder.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFrmPrintDesignAdd::TFrmPrintDesignAdd(QWidget* owner)
    : TRightsBaseDialog(owner)
{
    setObjectName(QStringLiteral("FrmPrintDesignAdd"));
    setWindowTitle(QStringLiteral("新加"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("格式名称"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtPath = new QLineEdit(this);
    edtPath->setObjectName(QStringLiteral("edtPath"));
    edtPath->setMaxLength(100);

    RadioGroup1 = new QGroupBox(QStringLiteral("格式类型"), this);
    RadioGroup1->setObjectName(QStringLiteral("RadioGroup1"));
    rbSelected = new QRadioButton(QStringLiteral("选定格式"), RadioGroup1);
    rbSelected->setObjectName(QStringLiteral("rbSelected"));
    rbSelected->setChecked(true);
    rbBlank = new QRadioButton(QStringLiteral("空白格式"), RadioGroup1);
    rbBlank->setObjectName(QStringLiteral("rbBlank"));
    auto* radios = new QHBoxLayout(RadioGroup1);
    radios->addWidget(rbSelected);
    radios->addWidget(rbBlank);

    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // A QDialog presses an auto-default button on Enter, so both buttons opt out.
    btnOk->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);
    connect(btnOk, &QPushButton::clicked, this, &TFrmPrintDesignAdd::Ok);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* name = new QHBoxLayout;
    name->addWidget(Label1);
    name->addWidget(edtPath, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addWidget(btnClose);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(name);
    lay->addWidget(RadioGroup1);
    lay->addLayout(buttons);
}

bool TFrmPrintDesignAdd::blankChosen() const
{
    return rbBlank->isChecked();
}

// The check sees a trimmed copy while edtPath keeps the raw text: " A5 " is tested as "A5", and
// whoever reads the field afterwards has to trim it again.
void TFrmPrintDesignAdd::Ok()
{
    // The name becomes a file name in the template folder: a name that could
    // leave it is refused like a missing one.
    if (!TemplateFolder::isValidName(edtPath->text().trimmed())) {
        golPub().ShowMsg(QStringLiteral("1069"));
        edtPath->setFocus();
        return;
    }
    // Set before accept(), so code that runs as the dialog finishes already sees it.
    Accepted = true;
    accept();
}
