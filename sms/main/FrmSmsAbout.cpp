/*
 * Builds the whole about box in its constructor from the branding values read out of the given
 * database. The labels take over what is shown, so the dialog keeps no reference to the database.
 */
#include "FrmSmsAbout.h"

#include "AppInfo.h"
#include "Branding.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

TFrmSmsAbout::TFrmSmsAbout(const SqliteDb& about, QWidget* parent)
    : QDialog(parent)
{
    const Branding b = Branding::read(about);
    setWindowTitle(QStringLiteral("关于") + QStringLiteral("--") + SmsInfo::appTitle());
    auto* layout = new QVBoxLayout(this);
    QPixmap picture;
    // A picture that is empty or cannot be decoded only leaves out the image label; title and text
    // still appear.
    if (!b.aboutImg.isEmpty() && picture.loadFromData(b.aboutImg)) {
        auto* img = new QLabel;
        img->setObjectName(QStringLiteral("AboutImg"));
        img->setPixmap(picture);
        layout->addWidget(img);
    }
    auto* title = new QLabel(b.title);
    title->setObjectName(QStringLiteral("Title"));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    auto* text = new QLabel(b.about);
    text->setObjectName(QStringLiteral("About"));
    text->setWordWrap(true);
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}
