/*
 * Builds the settings dialog in code, fills it from the stored modem settings and lets the user
 * try them on the shared modem before storing them. Testing and saving both pass complete() first;
 * a test then opens the modem with the current inputs, while a save writes them to the settings
 * file and closes the dialog with accept. Each of the two keeps a copy of the values it used.
 * UndoUnsavedTest compares these copies, so it belongs after the dialog has closed.
 */
#include "FrmModemSet.h"

#include "Corvane.h"
#include "SmsSettings.h"
#include "SmsUi.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

TFrmModemSet::TFrmModemSet(TCorvane& modem, QWidget* parent)
    : QDialog(parent)
    , m_modem(modem)
{
    setWindowTitle(QStringLiteral("系统设置"));
    auto* tabs = new QTabWidget(this);
    auto* page = new QWidget;
    tabs->addTab(page, QStringLiteral("连接设置"));
    auto* grid = new QGridLayout(page);

    cbCom = new QComboBox;
    cbCom->setObjectName(QStringLiteral("cbCom"));
    cbCom->addItems(SmsSettings::ComNames());
    cbBaud = new QComboBox;
    cbBaud->setObjectName(QStringLiteral("cbBaud"));
    cbBaud->addItems(SmsSettings::BaudRates());
    // Stands only while no baud rate is stored, since FormShow runs later and replaces it with the
    // saved one.
    cbBaud->setCurrentText(QStringLiteral("9600"));
    edSMSZX = new QLineEdit;
    edSMSZX->setObjectName(QStringLiteral("edSMSZX"));

    grid->addWidget(new QLabel(QStringLiteral("端口设置")), 0, 0);
    grid->addWidget(cbCom, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("设备管理器可查看端口")), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("波  特  率")), 1, 0);
    grid->addWidget(cbBaud, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("一般设置为：9600")), 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("短信中心")), 2, 0);
    grid->addWidget(edSMSZX, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("可以咨询通讯服务商")), 2, 2);

    btnTest = new QPushButton(QStringLiteral("测试设置"));
    btnSave = new QPushButton(QStringLiteral("保存"));
    btnClose = new QPushButton(QStringLiteral("关闭"));
    btnHelp = new QPushButton(QStringLiteral("帮助"));
    btnTest->setObjectName(QStringLiteral("btnTest"));
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnHelp->setObjectName(QStringLiteral("btnHelp"));
    // Push buttons in a QDialog are auto-default, so Enter in the centre field would otherwise
    // press one of them.
    for (QPushButton* b : {btnTest, btnSave, btnClose, btnHelp})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnHelp);
    buttons->addStretch();
    buttons->addWidget(btnTest);
    buttons->addWidget(btnSave);
    buttons->addWidget(btnClose);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);

    connect(btnTest, &QPushButton::clicked, this, [this] { SmsUi::Guard(this, [this] { TestClick(); }); });
    connect(btnSave, &QPushButton::clicked, this, [this] { SmsUi::Guard(this, [this] { SaveClick(); }); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    FormShow();
}

void TFrmModemSet::FormShow()
{
    m_saved = false;
    const SmsSettings::ModemSet set = SmsSettings::ReadModemSet();
    // A saved text the lists do not hold leaves no selection.
    if (!set.com.isEmpty())
        cbCom->setCurrentIndex(cbCom->findText(set.com));
    if (!set.baud.isEmpty())
        cbBaud->setCurrentIndex(cbBaud->findText(set.baud));
    edSMSZX->setText(set.centre);
    // An open modem makes the settings read-only: with both buttons disabled, neither a test nor a
    // save can start from this dialog.
    if (m_modem.DeviceConnected()) {
        for (QWidget* w : std::initializer_list<QWidget*>{cbCom, cbBaud, edSMSZX, btnTest, btnSave})
            w->setEnabled(false);
    }
}

SmsSettings::ModemSet TFrmModemSet::inputs() const
{
    return {cbCom->currentText(), cbBaud->currentText(), edSMSZX->text()};
}

bool TFrmModemSet::complete()
{
    if (cbCom->currentText().isEmpty() || cbBaud->currentText().isEmpty() || edSMSZX->text().isEmpty()) {
        SmsUi::ShowMessage(this, QStringLiteral("请输入完整设置信息！"));
        return false;
    }
    return true;
}

void TFrmModemSet::TestClick()
{
    if (!complete())
        return;
    // A successful test leaves the modem open, so a second click ends here even when the fields
    // were changed in between.
    if (m_modem.DeviceConnected()) {
        SmsUi::ShowMessage(this, QStringLiteral("设备已经连接！"));
        return;
    }
    const SmsSettings::ModemSet tried = inputs();
    if (m_modem.ConnectDevice(tried.com, tried.baud, tried.centre) != 0) {
        SmsUi::LogError(QStringLiteral("设备连接失败：") + m_modem.lastError());
        SmsUi::ShowMessage(this, QStringLiteral("设备连接失败！") + u'\n' + m_modem.lastError());
    } else {
        // The values passed to ConnectDevice are kept, not a later reading of the fields, because
        // they describe the open connection.
        m_testConnected = true;
        m_tested = tried;
        SmsUi::ShowMessage(this, QStringLiteral("设备连接成功，可以保存！"));
    }
}

// Example: after a test with COM3, saving COM4 makes m_savedSet differ from m_tested, so the modem
// is closed and the result is true. Saving the tested values unchanged returns false and leaves
// the connection open.
bool TFrmModemSet::UndoUnsavedTest()
{
    // Settings tried but not saved must not stay in force: the open modem
    // would lock this dialog while the main window counts it unconnected,
    // or send through the tried port and centre instead of the saved ones.
    if (!m_testConnected || (m_saved && m_savedSet == m_tested))
        return false;
    // Cleared so that a second call returns false and does not disconnect again.
    m_testConnected = false;
    m_modem.DisconnectDevice();
    return true;
}

void TFrmModemSet::SaveClick()
{
    if (!complete())
        return;
    m_savedSet = inputs();
    SmsSettings::WriteModemSet(m_savedSet);
    // Set only once the write has returned: if it throws, the dialog stays open and counts as
    // unsaved.
    m_saved = true;
    accept();
}
