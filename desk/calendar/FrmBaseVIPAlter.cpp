/*
 * Shows members with a coming birthday and cards about to expire on two pages, both filled from
 * queries built for the same day. The first show restores the solar/lunar choice, then lets the
 * base class load the lists, then adds today's date to the caption. Later reloads take the day
 * span from the spin box and renew that caption.
 */
#include "FrmBaseVIPAlter.h"

#include "DateCn.h"
#include "DeskApplication.h"
#include "QuoletPublic.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSpinBox>
#include <QVBoxLayout>

TFrmBaseVIPAlter::TFrmBaseVIPAlter(QWidget* parent, Reminders::Today today)
    : TFrmReminderBase(parent, QStringLiteral("FrmBaseVIPAlter"), QStringLiteral("VIPAlterDate"),
                       QStringLiteral("VIPAlter"))
    , m_today(std::move(today))
{
    setWindowTitle(QStringLiteral("会员提醒"));
    addPage(QStringLiteral("生日提醒"), QStringLiteral("Grid"), QStringLiteral("VIPBirth"),
            memberColumns({"P_VIP", "VIPName", "VIPMobile", "VIPTel", "VIPBirthDate", "VIPNBirthDate", "VIPStatus"}));
    addPage(QStringLiteral("到期提醒"), QStringLiteral("DBGridEh1"), QStringLiteral("VIPOutDate"),
            memberColumns({"P_VIP", "VIPName", "VIPMobile", "VIPTel", "EndDate", "VIPTimes", "VIPUseTimes",
                           "VIPStatus"}));
    bsSkinCheckRadioBox2 = new QCheckBox(QStringLiteral("按新历生日"), this);
    bsSkinCheckRadioBox2->setObjectName(QStringLiteral("bsSkinCheckRadioBox2"));
    if (auto* bar = qobject_cast<QHBoxLayout*>(static_cast<QVBoxLayout*>(layout())->itemAt(0)->layout()))
        bar->insertWidget(3, bsSkinCheckRadioBox2);
    // clicked fires for user action only, so setChecked in showEvent neither reloads the lists nor
    // writes the setting back.
    connect(bsSkinCheckRadioBox2, &QCheckBox::clicked, this, [this](bool on) {
        DeskGuard([this, on] {
            // Reloading comes first: if it throws, the choice is not stored.
            RefreshLists();
            golPub().WriteSetting(QStringLiteral("VIPAlterNL"), on ? QStringLiteral("true") : QStringLiteral("false"));
        });
    });
}

QString TFrmBaseVIPAlter::TodayText(const QDate& today)
{
    const double d = DateCn::toDeskDate(today);
    return QStringLiteral(" 今天新历:") + today.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 农历:")
        + DateCn::GetLunarDateText(d) + u'(' + DateCn::GetLunarDateStr(d) + u')';
}

void TFrmBaseVIPAlter::showEvent(QShowEvent* e)
{
    if (!m_shown) {
        m_shown = true;
        // Before the lists load: the solar/lunar choice decides the birthdays.
        bsSkinCheckRadioBox2->setChecked(golPub().ReadSetting(QStringLiteral("VIPAlterNL")) == QLatin1String("true"));
    }
    TFrmReminderBase::showEvent(e);
    // While the base class loads for the first time the caption base is still empty, so
    // showTodayInCaption does nothing then. Keeping the bare title here makes later calls replace
    // the date instead of appending a second one.
    if (m_captionBase.isEmpty()) {
        m_captionBase = windowTitle();
        showTodayInCaption(m_today());
    }
}

void TFrmBaseVIPAlter::showTodayInCaption(const QDate& today)
{
    if (!m_captionBase.isEmpty())
        setWindowTitle(m_captionBase + TodayText(today));
}

void TFrmBaseVIPAlter::RefreshReminders(int days)
{
    // Read once, so both pages and the caption agree even when a reload runs across midnight.
    const QDate today = m_today();
    loadPage(0, Reminders::birthdayQuery(today, days, bsSkinCheckRadioBox2->isChecked()));
    loadPage(1, Reminders::expiryQuery(today));
    showTodayInCaption(today);
}

void TFrmBaseVIPAlter::RefreshLists()
{
    RefreshReminders(bsSkinSpinEdit1->value());
}

void TFrmBaseVIPAlter::OpenRow(int, qint64 autId)
{
    if (const CardViewer& view = cardViewer())
        view(this, autId);
}
