#pragma once
// The rules of the member card editor without its widgets: the card row
// (TCD, one P_VIP row by Aut_ID, or a new one with its defaults), the save
// sequence with its messages, the next card prepared after a save, the
// photo, the card password and the swipe code.
//
// Sound forms kept here:
// - the card number is checked again inside the call that writes the card
//   (2031; 2032 for a card's second number), and the movement's bill number
//   with it: two desks never store two cards of one number;
// - a save with an initial balance checks the shift before anything is
//   sent, and the new card and its initial money movement go to memberhub in
//   one transaction: no card ever holds a balance without its movement;
//   that call goes under an attempt id (MoneyAttempt): when its answer never
//   comes, the next save sends the very same call again (MoneyPending());
// - an edit sends only the columns it changed, matched with their loaded
//   values, so a top-up made meanwhile at another desk is kept;
// - the password and the swipe code are saved at once with the card's
//   other pending changes, a card not yet saved included (by the save
//   sequence, so an initial balance still goes with its movement);
// - photo files are named after a checked card number and stay inside
//   VIPimage; a renamed card takes its photo along; a save deletes only
//   the file the card's own stored VIPImage named.
#include "ClientDataSet.h"
#include <functional>
#include "MoneyAttempt.h"
#include "kit/DataBinding.h"

#include <QImage>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>

// The entries of the editor's lists (first entry = default of a new card).
struct CardLists {
    QStringList kinds, classes, statuses, upgrades, sexes, cardTypes, branches;
};

namespace CardKind {
inline const QString StoredValue = QStringLiteral("储值卡");
inline const QString Count = QStringLiteral("计次卡");
inline const QString Annual = QStringLiteral("包年卡");
}

class MemberCard {
public:
    MemberCard();

    ClientDataSet TCD;        // provider DPSQL1
    TDataSource Source;

    void setLists(CardLists lists) { m_lists = std::move(lists); }
    const CardLists& lists() const { return m_lists; }

    // Opens the card (autId -1: a new row with the defaults); the photo follows.
    void Open(std::int64_t autId);
    // After open: the photo; an empty branch, sex or card type gets its default.
    void AfterOpen();
    // The kind page: 0 discount, 1 uses (count and annual cards), 2 stored value.
    int KindPage() const;
    // The initial balance may be typed: a stored-value card not yet saved.
    bool InitialBalanceAllowed() const;
    // The card exists in the account set (not a new row).
    bool IsSaved() const;
    std::int64_t AutID() const;   // -1 for a new row
    QString CardNo() const { return Source.FieldText(QStringLiteral("P_VIP")); }

    // Steps 1-3 of a save (and of the password, swipe and photo buttons):
    // 2030 empty number, 2031 used by another card, 2032 some card's VIPCardNo.
    bool CheckNumber();

    enum class SaveResult { Refused, Saved, NothingToSave };
    // The save sequence; messages through golPub().ShowMsg. Saved and
    // NothingToSave prepare the next card unless thenNext is false.
    SaveResult Save(bool thenNext = true);
    // A new card with a balance was sent and its answer never came: the card
    // must not change until the next save has sent the same call again.
    bool MoneyPending() const { return m_attempt.pending(); }
    // The initial-money movement of the last save that had one (nullptr
    // before), with the bill number it went under.
    const ClientDataSet* Movement() const { return m_money.get(); }
    // The next card: the kept columns, the next free number (empty when the
    // number cannot advance: message 0901).
    void PrepareNext();

    // Photo: the picture shown, and the three ways to change it. Each refuses
    // (false, after its message) a card number that cannot name a file.
    const QImage& Photo() const { return m_photo; }
    bool PhotoFromFile(const QString& path);
    bool PhotoFromImage(const QImage& image);
    void RemovePhoto();

    // Password and swipe code, saved at once with the card's pending
    // changes, a new card included (1029/1030); the card stays shown.
    bool SetPassword(const QString& clear);
    // 2056 asks first when the card has a code; 2057 when any card has it.
    bool CardHasSwipeCode() const;
    bool SetSwipeCode(const QString& code);

    // Reopens the card (after a window that changed it).
    void Reload();

    // Kept columns of the next card.
    static const QStringList KeptColumns;

private:
    void NewRecordDefaults(TDataSource& s);
    void loadPhoto();
    bool OwnsStoredPhotoFile() const;
    // Sets the column and saves the card without moving to the next one.
    bool saveWith(const QString& column, const Value& value);
    // Runs a photo writer; its result names the new file. A refused name or a failed write is shown.
    bool storePhoto(const std::function<QString()>& write);
    // The checks and stamping of a new save; a result ends the save there.
    std::optional<SaveResult> prepareSave(bool thenNext);
    // The call of a new card with its initial money, as the card and the
    // movement stand now (the attempt's id is kept).
    void beginMoneyCall();

    CardLists m_lists;
    QImage m_photo;
    QString m_storedImage;     // VIPImage as stored for this card
    QString m_storedCardNo;    // the card number that goes with it
    bool m_photoReplaced = false;
    std::int64_t m_autId = -1;
    MoneyAttempt m_attempt;                  // a new card with a balance, under way
    std::unique_ptr<ClientDataSet> m_money;  // its money movement
};
