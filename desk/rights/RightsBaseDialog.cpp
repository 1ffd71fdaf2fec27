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
    : QDialog(owner)
{
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, &TRightsBaseDialog::showHelp);
    auto* captions = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1), this);
    connect(captions, &QShortcut::activated, this, [this] { DeskGuard([this] { editLanguage(); }); });
}

void TRightsBaseDialog::handlesEnter(QWidget* control)
{
    control->setProperty("enterHandled", true);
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
    ok->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("bsSkinButton2"));
    close->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(close);

    auto* lay = new QVBoxLayout(this);
    lay->addLayout(form);
    lay->addLayout(buttons);
    return {ok, close};
}

void TRightsBaseDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous())
        DeskGuard([this] { Captions::applyLanguage(*this); });
}

void TRightsBaseDialog::keyPressEvent(QKeyEvent* e)
{
    if (WindowKeys::isPlainEnter(*e)) {
        QWidget* focus = focusWidget();
        if (focus && !focus->property("enterHandled").toBool() && !WindowKeys::insideItemView(focus))
            focusNextChild();
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TRightsBaseDialog::editLanguage()
{
    TFrmLanguageEdit editor(this);
    editor.SectionName = objectName();
    editor.exec();
    Captions::applyLanguage(*this);
}

void TRightsBaseDialog::showHelp()
{
    WindowKeys::openHelpFile();
}
