#include "MemberCard.h"

#include "CardValues.h"
#include "options/SysOptions.h"

#include "DM.h"
#include "MemberLookup.h"
#include "MemberPhoto.h"
#include "QuoletPublic.h"
#include "shift/PosShift.h"
#include "vqemm.h"

namespace {

const QString P_VIP = QStringLiteral("P_VIP");
const QString VIPImage = QStringLiteral("VIPImage");

// The items of the call that writes a card: first the checks of its number,
// then (with an initial balance) of the movement's bill number, then of the
// number among the cards' second numbers, then the writes.
constexpr int NumberCheck = 0;
constexpr int BillCheck = 1;   // with an initial balance only
int cardNoCheckItem(bool withMoney)
{
    return withMoney ? 2 : 1;
}
// A refusal of the bill number: another desk booked a movement under it.
constexpr int BillNumberTries = 3;

// The card number is one card's: checked inside the call that writes it, so
// that no other desk can take it between the check and the write. Other
// cards than this one (a new card, -1: every card).
RemoteConnection::Step numberCheck(const QString& cardNo, std::int64_t autId)
{
    return RemoteConnection::Step::check(QStringLiteral("DPSQL"),
                                         QStringLiteral("select P_VIP from P_VIP where P_VIP = ? and Aut_ID <> ?"),
                                         {Value(cardNo), Value(autId)});
}

RemoteConnection::Step cardNoCheck(const QString& cardNo, std::int64_t autId)
{
    return RemoteConnection::Step::check(QStringLiteral("DPSQL"),
                                         QStringLiteral("select VIPCardNo from P_VIP where VIPCardNo = ? and Aut_ID <> ?"),
                                         {Value(cardNo), Value(autId)});
}

RemoteConnection::Step billCheck(const QString& billNo)
{
    return RemoteConnection::Step::check(QStringLiteral("DPSQL"), QStringLiteral("select PYID from P_VIPMoney where PYID = ?"),
                                         {Value(billNo)});
}

// The message of a refused save.
QString refusalMessage(const Wire::TransactionResult& t, bool withMoney)
{
    if (t.failedItem == NumberCheck)
        return QStringLiteral("2031");
    if (t.failedItem == cardNoCheckItem(withMoney))
        return QStringLiteral("2032");
    return QStringLiteral("1030");
}

void setFirst(TDataSource& s, const char* field, const QStringList& list)
{
    if (!list.isEmpty())
        s.SetField(QString::fromLatin1(field), list.first());
}

} // namespace

const QStringList MemberCard::KeptColumns{
    QStringLiteral("VIPType"), QStringLiteral("VIPClass"), QStringLiteral("VIPStatus"), QStringLiteral("VIPUpgrad"),
    QStringLiteral("EFD"), QStringLiteral("VIPSex"), QStringLiteral("VIPCardType")};

MemberCard::MemberCard()
    : TCD(DM().SocketCon, QStringLiteral("DPSQL1"))
    , Source(TCD)
{
    Source.setOnNewRecord([this](TDataSource& s) { NewRecordDefaults(s); });
}

void MemberCard::NewRecordDefaults(TDataSource& s)
{
    setFirst(s, "VIPType", m_lists.kinds);
    s.SetField(QStringLiteral("Discount"), CardValues::NewCardDiscount);
    setFirst(s, "VIPClass", m_lists.classes);
    setFirst(s, "VIPStatus", m_lists.statuses);
    setFirst(s, "VIPUpgrad", m_lists.upgrades);
    setFirst(s, "VIPSex", m_lists.sexes);
    setFirst(s, "VIPCardType", m_lists.cardTypes);
    const QString branch = golPub().BranchID;
    if (!m_lists.branches.isEmpty())
        s.SetField(QStringLiteral("EFD"), m_lists.branches.contains(branch) ? branch : m_lists.branches.first());
    const QDate today = QDate::currentDate();
    s.SetField(QStringLiteral("JoinDate"), today);
    s.SetField(QStringLiteral("EndDate"), today.addDays(365));
    m_photo = QImage();
    m_storedImage.clear();
    m_photoReplaced = false;
}

void MemberCard::Open(std::int64_t autId)
{
    m_attempt.end();
    m_autId = autId;
    // The editor writes the card password: its row holds every column, and
    // it is offered to no template, grid or export.
    TCD.close();
    TCD.open(QStringLiteral("select * from P_VIP where Aut_ID = ?"), {Value(autId)});
    if (TCD.recordCount() > 0)
        TCD.first();
    Source.Refresh();
    AfterOpen();
    if (autId == -1 || TCD.recordCount() == 0)
        Source.Append();
}

void MemberCard::Reload()
{
    Open(IsSaved() ? AutID() : m_autId);
}

void MemberCard::AfterOpen()
{
    m_photo = QImage();
    m_storedImage.clear();
    m_photoReplaced = false;
    if (TCD.recordCount() == 0)
        return;
    loadPhoto();
    if (Source.Field(QStringLiteral("JoinDate")).isNull())
        Source.SetField(QStringLiteral("JoinDate"), QDate::currentDate());
    if (Source.FieldText(QStringLiteral("EFD")).isEmpty() && !m_lists.branches.isEmpty()) {
        const QString branch = golPub().BranchID;
        Source.SetField(QStringLiteral("EFD"), m_lists.branches.contains(branch) ? branch : m_lists.branches.first());
    }
    if (!m_lists.sexes.isEmpty() && !m_lists.sexes.contains(Source.FieldText(QStringLiteral("VIPSex"))))
        Source.SetField(QStringLiteral("VIPSex"), m_lists.sexes.first());
    if (!m_lists.cardTypes.isEmpty() && !m_lists.cardTypes.contains(Source.FieldText(QStringLiteral("VIPCardType"))))
        Source.SetField(QStringLiteral("VIPCardType"), m_lists.cardTypes.first());
}

// Only the file named after the card is the card's own: a name stored by an
// older import may be another card's photo, which is never renamed or deleted.
bool MemberCard::OwnsStoredPhotoFile() const
{
    try {
        return m_storedImage == MemberPhoto::fileNameFor(m_storedCardNo);
    } catch (const PhotoError&) {
        return false;
    }
}

void MemberCard::loadPhoto()
{
    m_storedImage = Source.FieldText(VIPImage);
    m_storedCardNo = CardNo();
    m_photo = m_storedImage.isEmpty() ? QImage() : MemberPhoto::load(golPub().AppDir, m_storedImage);
}

int MemberCard::KindPage() const
{
    const QString kind = Source.FieldText(QStringLiteral("VIPType"));
    if (kind == CardKind::StoredValue)
        return 2;
    if (kind == CardKind::Count || kind == CardKind::Annual)
        return 1;
    return 0;
}

bool MemberCard::IsSaved() const
{
    return Source.state() != TDataSource::State::Insert && TCD.recNo() >= 0
        && !TCD.value(QStringLiteral("Aut_ID")).isNull();
}

std::int64_t MemberCard::AutID() const
{
    return IsSaved() ? TCD.asInt(QStringLiteral("Aut_ID")) : -1;
}

bool MemberCard::InitialBalanceAllowed() const
{
    return KindPage() == 2 && !IsSaved();
}

bool MemberCard::CheckNumber()
{
    const QString no = CardNo();
    if (no.isEmpty()) {
        golPub().ShowMsg(QStringLiteral("2030"));
        return false;
    }
    const std::optional<Value> key = IsSaved() ? std::optional<Value>(Value(AutID())) : std::nullopt;
    if (golPub().RecordExists(key, QStringLiteral("P_VIP"), QString(), Value(no), P_VIP)) {
        golPub().ShowMsg(QStringLiteral("2031"));
        return false;
    }
    if (golPub().RecordExists(key, QStringLiteral("P_VIP"), QString(), Value(no), QStringLiteral("VIPCardNo"))) {
        golPub().ShowMsg(QStringLiteral("2032"));
        return false;
    }
    return true;
}

std::optional<MemberCard::SaveResult> MemberCard::prepareSave(bool thenNext)
{
    TQuoletPublic& pub = golPub();
    if (!CheckNumber())
        return SaveResult::Refused;
    if (!Source.IsPending() && TCD.changeCount() == 0) {
        if (thenNext)
            PrepareNext();
        return SaveResult::NothingToSave;
    }
    // A balance moves only with its movement: a new card of another kind
    // starts at 0, whatever was typed while it was a stored-value card.
    if (!IsSaved() && KindPage() != 2 && !Source.Field(QStringLiteral("VIPMoney")).toCurrency().isZero())
        Source.SetField(QStringLiteral("VIPMoney"), Currency());
    const bool withMoney = InitialBalanceAllowed() && Source.Field(QStringLiteral("VIPMoney")).toCurrency() > Currency();
    // The shift first: no card with a balance is stored without its movement.
    if (withMoney) {
        if (const QString refusal = MemberLookup::ShiftRefusal(); !refusal.isEmpty()) {
            pub.ShowMsg(refusal);
            return SaveResult::Refused;
        }
    }
    const QString cardNo = CardNo();
    // A photo that was not replaced follows a changed card number.
    const QString image = Source.FieldText(VIPImage);
    if (!image.isEmpty() && !m_photoReplaced && image == m_storedImage && OwnsStoredPhotoFile()) {
        try {
            const QString wanted = MemberPhoto::fileNameFor(cardNo);
            if (wanted != image)
                Source.SetField(VIPImage, wanted);
        } catch (const PhotoError&) {
            // A number that cannot name a file keeps the photo's old name.
        }
    }
    Source.Post();

    if (withMoney) {
        m_money = std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL2"));
        ClientDataSet& money = *m_money;
        money.open(QStringLiteral("select * from P_VIPMoney where 1<>1"));
        money.append();
        const Currency amount = TCD.asCurrency(QStringLiteral("VIPMoney"));
        money.setValue(QStringLiteral("PYID"), pub.GetBillNo(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID")));
        money.setValue(QStringLiteral("P_Date"), pub.Now());
        // The new card's key is not known before the transaction; the
        // settlement run fills such rows in by card number.
        money.setValue(QStringLiteral("PAut_ID"), Value(std::int64_t(0)));
        money.setValue(QStringLiteral("BCAut_ID"), Value(std::int64_t(pub.ShiftAutID)));
        money.setValue(P_VIP, cardNo);
        money.setValue(QStringLiteral("VIPMoney"), Currency());
        money.setValue(QStringLiteral("Operator"), pub.UserName);
        money.setValue(QStringLiteral("EFD"), TCD.asString(QStringLiteral("EFD")));
        money.setValue(QStringLiteral("PRemark"), QStringLiteral("制卡初始金额"));
        money.setValue(QStringLiteral("P_Money"), amount);
        money.setValue(QStringLiteral("SJMoney"), amount);
        money.setValue(QStringLiteral("PMemo"), QString());
        beginMoneyCall();
    }
    return std::nullopt;
}

void MemberCard::beginMoneyCall()
{
    const QString cardNo = CardNo();
    const QString billNo = m_money->asString(QStringLiteral("PYID"));
    const std::int64_t autId = AutID();
    // The number checks lead: refused there when sent again after a lost
    // answer, the card under that number may be this call's own.
    m_attempt.begin({numberCheck(cardNo, autId), billCheck(billNo), cardNoCheck(cardNo, autId),
                     RemoteConnection::Step::batch(TCD), RemoteConnection::Step::batch(*m_money),
                     PosShift::ShiftStillOpen(golPub().ShiftAutID)});
    m_attempt.describe({QStringLiteral("新建会员卡"), cardNo, billNo, BillCheck + 1, {},
                        MoneyJournal::Subject::Money(m_money->asCurrency(QStringLiteral("P_Money")))});
}

MemberCard::SaveResult MemberCard::Save(bool thenNext)
{
    TQuoletPublic& pub = golPub();
    // A new card with a balance whose answer never came goes again as it was
    // sent, before any check (its number is taken now if it was booked).
    if (!m_attempt.pending()) {
        const std::optional<SaveResult> early = prepareSave(thenNext);
        if (early)
            return *early;
    }
    const QString cardNo = CardNo();
    if (m_attempt.begun()) {
        Wire::TransactionResult t = m_attempt.send(DM().SocketCon);
        // Another desk booked a movement under the same bill number: a new
        // number, under the same attempt.
        for (int tries = 0; !m_attempt.unconfirmed() && !t.committed && !t.alreadySaved && t.failedItem == BillCheck
             && tries < BillNumberTries;
             ++tries) {
            m_money->setValue(QStringLiteral("PYID"),
                              pub.GetBillNo(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID")));
            beginMoneyCall();
            t = m_attempt.send(DM().SocketCon);
        }
        if (m_attempt.unconfirmed()) {
            // The card under its number may be this very call's (the operator is told).
            m_attempt.showUnconfirmed();
            m_attempt.end();
            return SaveResult::Refused;
        }
        m_attempt.end();
        if (t.alreadySaved) {
            // The earlier call stored the card: show it as stored, with its key.
            TCD.close();
            TCD.open(QStringLiteral("select * from P_VIP where P_VIP = ?"), {Value(cardNo)});
            if (TCD.recordCount() > 0)
                TCD.first();
            Source.Refresh();
        } else if (!t.committed) {
            if (t.message == PosShift::ShiftHandedOver) {
                // The desk takes the machine's shift as it is now.
                pub.LoadPosShift();
                pub.ShowMsg(PosShift::MsgShiftHandedOver);
            } else {
                pub.ShowMsg(refusalMessage(t, true));
            }
            return SaveResult::Refused;
        }
    } else {
        // The number checks and the card in one call.
        const Wire::TransactionResult t = DM().SocketCon.applyInTransaction(
            {numberCheck(cardNo, AutID()), cardNoCheck(cardNo, AutID()), RemoteConnection::Step::batch(TCD)});
        if (!t.committed) {
            pub.ShowMsg(refusalMessage(t, false));
            return SaveResult::Refused;
        }
    }

    // The card's own former photo file: deleted when the photo was removed
    // or replaced under another name, moved along with a new card number.
    const QString saved = TCD.asString(VIPImage);
    if (!m_storedImage.isEmpty() && m_storedImage != saved && OwnsStoredPhotoFile()) {
        try {
            if (saved.isEmpty() || m_photoReplaced)
                MemberPhoto::remove(pub.AppDir, m_storedImage);
            else
                MemberPhoto::rename(pub.AppDir, m_storedImage, cardNo);
        } catch (const PhotoError& e) {
            pub.ShowText(e.text());
        }
    }
    m_storedImage = saved;
    m_storedCardNo = cardNo;
    m_photoReplaced = false;
    m_autId = AutID();
    pub.ShowMsg(QStringLiteral("1029"));
    if (thenNext)
        PrepareNext();
    return SaveResult::Saved;
}

void MemberCard::PrepareNext()
{
    QHash<QString, Value> kept;
    for (const QString& c : KeptColumns)
        kept.insert(c, Source.Field(c));
    const QString next = golPub().GetNextCode(CardNo(), QStringLiteral("P_VIP"), P_VIP);
    Source.Append();
    Source.SetField(P_VIP, next.isEmpty() ? Value() : Value(next));
    for (const QString& c : KeptColumns)
        Source.SetField(c, kept.value(c));
}

bool MemberCard::storePhoto(const std::function<QString()>& write)
{
    // The writers check the card number before touching any file.
    try {
        const QString name = write();
        m_photo = MemberPhoto::load(golPub().AppDir, name);
        Source.SetField(VIPImage, name);
        m_photoReplaced = true;
        return true;
    } catch (const PhotoError& e) {
        golPub().ShowText(e.text());
        return false;
    }
}

bool MemberCard::PhotoFromFile(const QString& path)
{
    const qint64 limit = qint64(OptionsFile::Load(golPub().AppDir).PhotoMaxMB) * 1024 * 1024;
    return storePhoto([&] { return MemberPhoto::copyFromFile(golPub().AppDir, path, CardNo(), limit); });
}

bool MemberCard::PhotoFromImage(const QImage& image)
{
    return storePhoto([&] { return MemberPhoto::saveImage(golPub().AppDir, image, CardNo()); });
}

void MemberCard::RemovePhoto()
{
    if (!Source.FieldText(VIPImage).isEmpty())
        Source.SetField(VIPImage, Value());
    m_photo = QImage();
}

bool MemberCard::saveWith(const QString& column, const Value& value)
{
    Source.SetField(column, value);
    const SaveResult r = Save(false);
    if (r == SaveResult::NothingToSave)
        golPub().ShowMsg(QStringLiteral("1029"));
    return r != SaveResult::Refused;
}

bool MemberCard::SetPassword(const QString& clear)
{
    if (clear.isEmpty())
        return false;
    return saveWith(QStringLiteral("VIPPWD"), EncrypKeydll(clear));
}

bool MemberCard::CardHasSwipeCode() const
{
    if (!IsSaved())
        return !Source.FieldText(QStringLiteral("P_Code")).isEmpty();
    ClientDataSet one = DM().NewDataSet();
    one.open(QStringLiteral("select P_Code from P_VIP where Aut_ID = ?"), {Value(AutID())});
    return one.recordCount() == 1 && !one.value(0, QStringLiteral("P_Code")).toString().isEmpty();
}

bool MemberCard::SetSwipeCode(const QString& code)
{
    if (code.isEmpty())
        return false;
    if (golPub().RecordExists(std::nullopt, QStringLiteral("P_VIP"), QString(), Value(code), QStringLiteral("P_Code"))) {
        golPub().ShowMsg(QStringLiteral("2057"));
        return false;
    }
    return saveWith(QStringLiteral("P_Code"), code);
}
