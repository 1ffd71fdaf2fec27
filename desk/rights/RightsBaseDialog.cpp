#include "RightsBaseDialog.h"

#include "Captions.h"
#include "DeskApplication.h"
#include "FrmBase.h"
#include "QuoletPublic.h"

#include <QAbstractItemView>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QShortcut>
#include <QUrl>

namespace {

bool insideItemView(QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (qobject_cast<QAbstractItemView*>(w))
            return true;
    return false;
}

} // namespace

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

void TRightsBaseDialog::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous())
        DeskGuard([this] { Captions::applyLanguage(*this); });
}

void TRightsBaseDialog::keyPressEvent(QKeyEvent* e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    if (enter && !(e->modifiers() & ~Qt::KeypadModifier)) {
        QWidget* focus = focusWidget();
        if (focus && !focus->property("enterHandled").toBool() && !insideItemView(focus))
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
    const QString file = QDir(golPub().AppDir).filePath(QStringLiteral("hlp.chm"));
    if (QFileInfo::exists(file))
        QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}
