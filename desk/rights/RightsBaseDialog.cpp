/*
 * Puts the boxes a derived dialog passes in into one form and hands the two buttons back
 * unconnected, so the dialog must connect them itself.
 */
#include "RightsBaseDialog.h"

#include "Captions.h"
#include "DeskApplication.h"
#include "FrmBase.h"
#include "WindowKeys.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

TRightsBaseDialog::TRightsBaseDialog(QWidget* owner)
    : TFrmBase(owner)
{
}

TRightsBaseDialog::OkClose TRightsBaseDialog::layOutForm(std::initializer_list<FieldRow> rows)
{
    auto* form = new QFormLayout;
    for (const FieldRow& r : rows) {
        auto* label = new QLabel(QString::fromUtf8(r.text), this);
        label->setObjectName(QString::fromLatin1(r.labelName));
        form->addRow(label, r.box);
    }

    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("bsSkinButton1"));
    // In a QDialog a push button is auto-default, and Enter in a box would press it.
    ok->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("bsSkinButton2"));
    close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(close);

    // A widget takes one layout only, so layOutForm can run once per dialog.
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addLayout(buttons);
    return {ok, close};
}

