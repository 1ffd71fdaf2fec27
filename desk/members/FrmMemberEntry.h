#pragma once
// TFrmMemberEntry: the base of the small money dialogs on one card (top-up,
// points add and subtract, points exchange). It holds the card (TCD, by
// MemberAut_ID) and shows it read only in the card panel; the derived window
// adds its entry controls to entryPanel, registers them with addLockable, and
// fills NewEntry (a fresh entry row) and Save (OK).
//
//     class TFrmBaseVIPMoney : public TFrmMemberEntry {
//         TFrmBaseVIPMoney(QWidget* o, qint64 id) : TFrmMemberEntry(o, id) {
//             setObjectName("FrmBaseVIPMoney");
//             addCardField("VIPMoney", "余额"); ...; addLockable(edit);
//         }
//         void NewEntry() override { ... }   // after every (re)load of the card
//         void Save() override { if (!ShiftAllowed()) return; ... LockInput(true); }
//     };
//
// Shown: the card is loaded, then NewEntry. sbtRK: the lookup prompt; an
// accepted card is loaded and NewEntry runs again (LockInput off). OK and
// Ctrl+Enter run Save; a handler's exception is shown, never lost.
#include "ClientDataSet.h"
#include "kit/DataBinding.h"
#include "kit/FrmBase.h"

#include <cstdint>
#include <vector>

class MoneyAttempt;
class QFormLayout;
class QPushButton;
class QVBoxLayout;

class TFrmMemberEntry : public TFrmBase {
    Q_OBJECT
public:
    TFrmMemberEntry(QWidget* owner, std::int64_t memberAutId);

    std::int64_t MemberAut_ID;
    ClientDataSet TCD;              // "Select * from P_VIP where Aut_ID=<id>"
    TDataSource CardSource;
    TDataBinder CardBinder;

    QWidget* cardPanel;
    QWidget* entryPanel;            // the derived window lays its controls out here
    QPushButton* bsSkinButton1;     // OK
    QPushButton* sbtRK;             // next member
    QPushButton* sptEdit;           // print
    QPushButton* sptClose;

    // A read-only card field in the card panel (a data label "DBText<field>").
    void addCardField(const QString& field, const QString& caption);
    // The card fields of the points windows: number, kind, level, status,
    // expiry, branch, name, points earned and points to spend.
    void addPointsCardFields();
    // Controls that LockInput disables together with OK.
    void addLockable(QWidget* control);
    void LockInput(bool on);
    bool InputLocked() const { return m_locked; }
    // From OK until memberhub's answer is known: the entry controls and the
    // next-member button are held; OK stays, to send the same call again (it
    // also goes by itself as soon as the connection is back).
    void HoldEntry(bool on);
    bool EntryHeld() const { return m_held; }
    // Holds the entry for the scope of an OK: when the scope ends with no
    // call of `attempt` out (answered, or never sent because the money
    // journal could not keep it), the entry is free again.
    class EntryHold {
    public:
        EntryHold(TFrmMemberEntry& w, const MoneyAttempt& a) : m_w(w), m_a(a) { m_w.HoldEntry(true); }
        ~EntryHold();
        EntryHold(const EntryHold&) = delete;
        EntryHold& operator=(const EntryHold&) = delete;

    private:
        TFrmMemberEntry& m_w;
        const MoneyAttempt& m_a;
    };

    // Opens TCD on MemberAut_ID, refreshes the card panel, LockInput off, NewEntry.
    void LoadMember();
    // The lookup prompt; true when a card was chosen (and loaded).
    bool NextMember();
    // A column of the card as loaded (null when the card is gone).
    Value CardValue(const QString& field) const;
    // The card kind as loaded.
    QString CardKind() const;
    // The shift test before money is written; shows 2060 / 2061 and answers false.
    static bool ShiftAllowed();

protected:
    virtual void NewEntry() {}
    virtual void Save() {}
    virtual void Print() {}
    void showEvent(QShowEvent* e) override;

private:
    QFormLayout* m_cardForm;
    std::vector<QWidget*> m_lockable;
    bool m_locked = false;
    bool m_held = false;
    bool m_loaded = false;
};
