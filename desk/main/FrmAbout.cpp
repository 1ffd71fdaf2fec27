/*
 * Fills a dialog from the branding row and closes it on a key press, whether the key reaches the
 * dialog itself or the memo, whose keys arrive through an event filter. The caption loader runs
 * once the child widgets exist, and the application title is joined on after it.
 */
#include "FrmAbout.h"

#include "DeskHooks.h"
#include "FrmMain.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>

Desk::TFrmAbout::TFrmAbout(const OEMInfo& oem, QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(QStringLiteral("关于"));
    auto* lay = new QVBoxLayout(this);

    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("Image1"));
    QPixmap pix;
    // Empty or undecodable image bytes leave the label without a picture; the box opens all the
    // same.
    if (!oem.AboutImg.isEmpty() && pix.loadFromData(oem.AboutImg))
        picture->setPixmap(pix);
    lay->addWidget(picture);

    auto* title = new QLabel(oem.Title, this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    lay->addWidget(title);

    auto* memo = new QPlainTextEdit(oem.About, this);
    memo->setObjectName(QStringLiteral("bsSkinMemo1"));
    memo->setReadOnly(true);
    memo->installEventFilter(this);
    lay->addWidget(memo);

    // The branding row's title and picture are data, not captions.
    picture->setProperty("dataField", QStringLiteral("AboutImg"));
    title->setProperty("dataField", QStringLiteral("Title"));
    // Its caption from language.cs, then the application title joins in.
    if (const auto& load = DeskHooks::captionLoader())
        load(*this, objectName());
    // Has to follow the loader, which may set the window title anew and would drop a suffix added
    // earlier.
    setWindowTitle(windowTitle() + QStringLiteral("--") + TFrmMain::AppTitle());
}

void Desk::TFrmAbout::keyPressEvent(QKeyEvent* e)
{
    QDialog::keyPressEvent(e);
    accept();
}

bool Desk::TFrmAbout::eventFilter(QObject* watched, QEvent* e)
{
    // The memo takes the keys first; any key still closes the box.
    if (e->type() == QEvent::KeyPress) {
        accept();
        // True stops the event here, so the memo does not handle the key as well.
        return true;
    }
    return QDialog::eventFilter(watched, e);
}
