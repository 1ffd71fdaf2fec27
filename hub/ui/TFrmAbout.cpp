/*
 * Shows the branding's title, text and picture in a dialog. The memo takes no focus, so key
 * presses arrive at the dialog's own handler, which closes it.
 */
#include "TFrmAbout.h"

#include "HubStartup.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QVBoxLayout>

TFrmAbout::TFrmAbout(const Branding& branding, QWidget* parent)
    : QDialog(parent)
    , titleLabel(new QLabel(branding.title, this))
    , aboutMemo(new QPlainTextEdit(branding.about, this))
    , aboutImage(new QLabel(this))
{
    setObjectName(QStringLiteral("FrmAbout"));
    setWindowTitle(QStringLiteral("关于") + QStringLiteral("--") + HubTexts::Caption);
    aboutMemo->setReadOnly(true);
    aboutMemo->setFocusPolicy(Qt::NoFocus);  // every key reaches the box and closes it
    QPixmap picture;
    // Without a picture, or with data that cannot be decoded, the label simply stays empty.
    if (!branding.aboutImg.isEmpty() && picture.loadFromData(branding.aboutImg))
        aboutImage->setPixmap(picture);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(aboutImage);
    layout->addWidget(titleLabel);
    layout->addWidget(aboutMemo);
}

void TFrmAbout::keyPressEvent(QKeyEvent* event)
{
    // The base class is not called, so Escape also ends with accept() instead of reject().
    event->accept();
    accept();
}
