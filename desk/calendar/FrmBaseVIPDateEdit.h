#pragma once
// TFrmBaseVIPDateEdit: one appointment (new for -1): its kind (once, weekly,
// monthly) and when, the subject, and the member it is for, found by the
// card reader, by card number or mobile, or made new with the card editor.
#include "FrmBase.h"
#include "Appointments.h"
#include "Reminders.h"
#include "Value.h"

#include <QDate>
#include <functional>
#include <memory>
#include <optional>

class ClientDataSet;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimeEdit;
class TDataBinder;
class TDataSource;
class TDBDateEdit;

class TFrmBaseVIPDateEdit : public TFrmBase {
    Q_OBJECT
public:
    explicit TFrmBaseVIPDateEdit(QWidget* parent = nullptr, qint64 appointmentAutId = -1,
                                 Reminders::Today today = {});
    ~TFrmBaseVIPDateEdit() override;

    qint64 AppointmentAut_ID = -1;

    QLineEdit* edtYID;
    QComboBox* cmbKind;       // Tag 888, list VIPDate
    QStackedWidget* Notebook; // 0 date and time, 1 weekdays, 2 day of month
    TDBDateEdit* edtDDate;
    QTimeEdit* edtDTime;
    QCheckBox* chkWeek[7];
    QComboBox* cmbMDate;
    QLineEdit* edtTitle;
    QLineEdit* edtRemark;
    QComboBox* cmbBranch;     // Tag 889, the branch list
    QLineEdit* edtLookup;
    QPushButton* btnSwipe;
    QPushButton* btnNewMember;
    QLineEdit* edtVIPName;
    QLineEdit* edtVIPTel;
    QLineEdit* edtVIPMobile;
    QPushButton* btnOk;
    QPushButton* btnClose;

    TDataSource& source() const { return *m_source; }
    ClientDataSet& dataSet() const { return *m_tcd; }

    void LoadAppointment();
    void KindChosen(int index);
    void LookupTyped();
    void LookupSwiped();
    void Save();

    // Hooks the member area installs: the swipe-code prompt (the code, or
    // nothing) and the card editor for a new card.
    using SwipePrompt = std::function<std::optional<QString>(QWidget* owner)>;
    static void setSwipePrompt(SwipePrompt prompt);
    using NewCardEditor = std::function<void(QWidget* owner)>;
    static void setNewCardEditor(NewCardEditor editor);

    // The list's and the due window's use: modal, freed afterwards.
    static void run(QWidget* owner, qint64 appointmentAutId);

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void applyLookup(const Appointments::LookupResult& r);
    void showTime();
    std::unique_ptr<ClientDataSet> m_tcd;
    std::unique_ptr<TDataSource> m_source;
    std::unique_ptr<TDataBinder> m_binder;
    Reminders::Today m_today;
    bool m_loaded = false;
};
