/*
 * Lets the operator enter the network mode, the server values and the connection key, and saves
 * them. The constructor builds the controls, loads the captions and then fills in the stored
 * values. A click on a mode button goes through modeClicked, which reads the controls into a form,
 * adapts it to the mode and writes the address, password and company back. Confirm validates that
 * same form and saves it; the caller learns the outcome from Accepted.
 */
#include "FrmBaseServerNameProt.h"

#include "FrmMain.h"
#include "WindowKeys.h"

#include "DeskHooks.h"
#include "QuoletPublic.h"

#include <QDesktopServices>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {
// The dialog that is alive at the moment. The main window asks for it through instance() when the
// connection drops, so that it does not open a second settings dialog over this one.
TFrmBaseServerNameProt* g_instance = nullptr;

QLabel* label(QWidget* parent, const char* name, const QString& text)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QLineEdit* edit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}
} // namespace

TFrmBaseServerNameProt* TFrmBaseServerNameProt::instance()
{
    return g_instance;
}

TFrmBaseServerNameProt::TFrmBaseServerNameProt(QWidget* owner)
    : TFrmBase(owner)
{
    g_instance = this;
    setObjectName(QStringLiteral("FrmBaseServerNameProt"));
    setWindowTitle(QStringLiteral("服务器信息填写"));
    setModal(true);

    auto* grid = new QGridLayout;
    int row = 0;
    Edit1 = edit(this, "Edit1");
    Edit1->setMaxLength(3);
    grid->addWidget(label(this, "Label4", QStringLiteral("客户端编号")), row, 0);
    grid->addWidget(Edit1, row++, 1);
    grid->addWidget(label(this, "Label5", QStringLiteral("客户端编号：为客户端指定一个唯一的编号，例如  01")), row++, 0, 1, 2);

    SPort = edit(this, "SPort");
    // The same port the connection falls back to when none is stored. fillFromStore replaces it
    // with the port that NetSettings::Load returns.
    SPort->setText(QStringLiteral("211"));
    Label7 = label(this, "Label7", QStringLiteral("端口"));
    grid->addWidget(Label7, row, 0);
    grid->addWidget(SPort, row++, 1);
    grid->addWidget(label(this, "Label8", QStringLiteral("和服务器的端口号对应一样")), row++, 0, 1, 2);

    auto* modes = new QHBoxLayout;
    RadioButton1 = new QRadioButton(QStringLiteral("单机模式"), this);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("局域网模式"), this);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    RadioButton3 = new QRadioButton(QStringLiteral("互联网模式"), this);
    RadioButton3->setObjectName(QStringLiteral("RadioButton3"));
    // The preselected mode matches the state of the boxes below, which start disabled. It remains
    // selected when the stored mode is none of the three known words.
    RadioButton1->setChecked(true);
    modes->addWidget(RadioButton1);
    modes->addWidget(RadioButton2);
    modes->addWidget(RadioButton3);
    grid->addLayout(modes, row++, 0, 1, 2);

    sIP = edit(this, "sIP");
    sIP->setText(QStringLiteral("127.0.0.1"));
    sIP->setEnabled(false);
    Label1 = label(this, "Label1", QStringLiteral("IP地址"));
    grid->addWidget(Label1, row, 0);
    grid->addWidget(sIP, row++, 1);

    SName = edit(this, "SName");
    SName->setEchoMode(QLineEdit::Password);
    SName->setEnabled(false);
    Label3 = label(this, "Label3", QStringLiteral("账户密码"));
    grid->addWidget(Label3, row, 0);
    grid->addWidget(SName, row++, 1);

    SCompany = edit(this, "SCompany");
    SCompany->setEnabled(false);
    Label2 = label(this, "Label2", QStringLiteral("公司名称"));
    grid->addWidget(Label2, row, 0);
    grid->addWidget(SCompany, row++, 1);
    grid->addWidget(label(this, "Label6", QStringLiteral("互联网模式，请向公司申请互联账号，密码，公司名称")), row++, 0, 1, 2);

    SKey = edit(this, "SKey");
    SKey->setEchoMode(QLineEdit::Password);
    grid->addWidget(label(this, "LabelKey", QStringLiteral("连接密钥")), row, 0);
    grid->addWidget(SKey, row++, 1);
    grid->addWidget(label(this, "LabelKeyHint", QStringLiteral("与服务器的连接密钥一致（服务器所在机器上自动填写）")), row++, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    bsSkinButton1 = new QPushButton(QStringLiteral("确定"), this);
    bsSkinButton1->setObjectName(QStringLiteral("bsSkinButton1"));
    bsSkinButton1->setDefault(true);
    bsSkinButton2 = new QPushButton(QStringLiteral("使用帮助"), this);
    bsSkinButton2->setObjectName(QStringLiteral("bsSkinButton2"));
    bsSkinButton3 = new QPushButton(QStringLiteral("关闭"), this);
    bsSkinButton3->setObjectName(QStringLiteral("bsSkinButton3"));
    buttons->addStretch();
    buttons->addWidget(bsSkinButton1);
    buttons->addWidget(bsSkinButton2);
    buttons->addWidget(bsSkinButton3);

    auto* top = new QVBoxLayout(this);
    top->addLayout(grid);
    top->addLayout(buttons);

    // clicked is emitted for the operator's clicks and not for setChecked, so fillFromStore has to
    // call modeClicked itself when it selects a mode in code.
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { modeClicked(QStringLiteral("One")); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { modeClicked(QStringLiteral("Two")); });
    connect(RadioButton3, &QRadioButton::clicked, this, [this] { modeClicked(QStringLiteral("Three")); });
    connect(bsSkinButton1, &QPushButton::clicked, this, &TFrmBaseServerNameProt::Confirm);
    connect(bsSkinButton2, &QPushButton::clicked, this, [] {
        WindowKeys::openHelpFile(QStringLiteral("help.doc"));
    });
    connect(bsSkinButton3, &QPushButton::clicked, this, &QDialog::reject);

    if (const auto& load = DeskHooks::captionLoader())
        load(*this, objectName());
    fillFromStore();
}

TFrmBaseServerNameProt::~TFrmBaseServerNameProt()
{
    // A newer dialog may have registered itself since; its entry must survive the end of this one.
    if (g_instance == this)
        g_instance = nullptr;
}

void TFrmBaseServerNameProt::setBoxes(const NetSettings::Form& f)
{
    sIP->setText(f.address);
    SName->setText(f.password);
    SCompany->setText(f.company);
}

// Client number, port and key are filled in whatever the mode. With an unknown or empty mode the
// other boxes keep what the constructor gave them: mode One and the address 127.0.0.1.
void TFrmBaseServerNameProt::fillFromStore()
{
    const NetSettings::Form f = NetSettings::Load();
    Edit1->setText(f.client);
    SPort->setText(f.port);
    SKey->setText(f.key);
    if (f.mode == QLatin1String("One")) {
        RadioButton1->setChecked(true);
        // No modeClicked is needed here, because the constructor has already set the boxes up for
        // mode One.
        setBoxes(f);
    } else if (f.mode == QLatin1String("Two")) {
        RadioButton2->setChecked(true);
        // modeClicked enables the boxes but also writes the result of ApplyMode into them. The
        // setBoxes after it puts the stored values back, so the order of the two calls matters.
        modeClicked(f.mode);
        setBoxes(f);
    } else if (f.mode == QLatin1String("Three")) {
        RadioButton3->setChecked(true);
        modeClicked(f.mode);
        setBoxes(f);
    }
}

void TFrmBaseServerNameProt::modeClicked(const QString& mode)
{
    // The clicked button is already checked at this point, so form() carries the new mode together
    // with what was typed so far. ApplyMode then changes the form in place.
    NetSettings::Form f = form();
    NetSettings::ApplyMode(f, mode);
    const bool three = mode == QLatin1String("Three");
    // One leaves all three boxes disabled, Two opens the address alone, and Three opens address,
    // password and company.
    sIP->setEnabled(mode != QLatin1String("One"));
    SName->setEnabled(three);
    SCompany->setEnabled(three);
    setBoxes(f);
}

QString TFrmBaseServerNameProt::selectedMode() const
{
    if (RadioButton3->isChecked())
        return QStringLiteral("Three");
    if (RadioButton2->isChecked())
        return QStringLiteral("Two");
    // Also the answer when no button is checked, so the mode is never empty.
    return QStringLiteral("One");
}

NetSettings::Form TFrmBaseServerNameProt::form() const
{
    NetSettings::Form f;
    f.mode = selectedMode();
    f.client = Edit1->text();
    f.port = SPort->text();
    f.address = sIP->text();
    f.password = SName->text();
    f.company = SCompany->text();
    f.key = SKey->text();
    return f;
}

void TFrmBaseServerNameProt::Confirm()
{
    NetSettings::Labels labels;
    // Takes the texts from the labels on screen, so Validate gets the field names as the caption
    // loader left them and not the ones built in.
    labels.port = Label7->text();
    labels.address = Label1->text();
    labels.password = Label3->text();
    labels.company = Label2->text();
    // One snapshot serves both the check and the save, so what is stored is exactly what was
    // validated.
    const NetSettings::Form f = form();
    const QString refusal = NetSettings::Validate(f, labels);
    if (!refusal.isEmpty()) {
        golPub().ShowText(refusal);
        return;
    }
    try {
        NetSettings::Save(f);
    } catch (const std::exception& e) {
        // The settings store's own words (a path, a system error) go to the log.
        TFrmMain::LogRawFailure(QString::fromUtf8(e.what()));
        golPub().ShowText(QStringLiteral("服务器信息未能保存，详细原因已记入 errorlog.ini。"));
        return;
    }
    // Set after Save has returned without throwing. A refusal or a failed write leaves it false
    // and the dialog open, so the operator can correct the values and confirm again.
    Accepted = true;
    accept();
}
