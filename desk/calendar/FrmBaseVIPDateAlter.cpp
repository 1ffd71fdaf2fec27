#include "FrmBaseVIPDateAlter.h"

#include "FrmBaseVIPDate.h"

#include <QSpinBox>

namespace {
TFrmBaseVIPDateAlter::AppointmentEditor& editorHook()
{
    static TFrmBaseVIPDateAlter::AppointmentEditor e;
    return e;
}
} // namespace

void TFrmBaseVIPDateAlter::setAppointmentEditor(AppointmentEditor editor) { editorHook() = std::move(editor); }

TFrmBaseVIPDateAlter::TFrmBaseVIPDateAlter(QWidget* parent, Reminders::Today today)
    : TFrmReminderBase(parent, QStringLiteral("FrmBaseVIPDateAlter"), QStringLiteral("VIPDateAlterDate"),
                       QStringLiteral("VIPDateAlter"))
    , m_today(std::move(today))
{
    setWindowTitle(QStringLiteral("预约提醒"));
    addPage(QStringLiteral("预约提醒"), QStringLiteral("Grid"), QString(), TFrmBaseVIPDate::ListColumns());
}

void TFrmBaseVIPDateAlter::RefreshDueAppointments()
{
    loadPage(0, Reminders::dueAppointmentsQuery(m_today(), bsSkinSpinEdit1->value()));
}

void TFrmBaseVIPDateAlter::RefreshLists()
{
    // Refresh reloads with the days now shown (left open by the design; a
    // reload is what an operator pressing it expects).
    RefreshDueAppointments();
}

void TFrmBaseVIPDateAlter::OpenRow(int, qint64 autId)
{
    if (editorHook())
        editorHook()(this, autId);
}
