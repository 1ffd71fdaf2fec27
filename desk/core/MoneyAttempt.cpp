#include "MoneyAttempt.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "QuoletPublic.h"
#include "ServerMessages.h"
#include "kit/FrmBase.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace {

// Runs `then` once `box` hides (the operator closed it).
class AfterHide : public QObject {
public:
    AfterHide(QWidget* box, std::function<void()> then)
        : QObject(box)
        , m_then(std::move(then))
    {
        box->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Hide) {
            QTimer::singleShot(0, qApp, m_then);
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

// The pending call of `window` goes again once nothing modal is open over
// it: a box opened when the connection broke (the failure, the connection
// dialog) would otherwise be left standing behind the outcome, still saying
// the call failed.
void resendWhenOnTop(const QPointer<QWidget>& window, const std::function<bool()>& pending,
                     const std::function<void()>& resend)
{
    if (!window || !window->isVisible() || !pending())
        return;
    QWidget* top = QApplication::activeModalWidget();
    if (top && top != window) {
        new AfterHide(top, [window, pending, resend] { resendWhenOnTop(window, pending, resend); });
        return;
    }
    resend();
}

} // namespace

MoneyAttempt::~MoneyAttempt()
{
    if (m_kept)
        MoneyJournal::Release(m_id);
}

QString MoneyAttempt::NewId()
{
    return QString::fromLatin1(Wire::randomBytes(16).toHex());
}

void MoneyAttempt::begin(const std::vector<RemoteConnection::Step>& steps)
{
    std::vector<Wire::TransactionItem> items;
    std::vector<ClientDataSet*> dataSets(steps.size(), nullptr);
    std::vector<std::vector<int>> rowMaps(steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const RemoteConnection::Step& s = steps[i];
        Wire::TransactionItem it;
        it.provider = s.provider;
        if (s.dataSet) {
            it.isBatch = true;
            it.batch = s.dataSet->changeBatch(&rowMaps[i]);
            dataSets[i] = s.dataSet;
        } else {
            it.isBatch = false;
            it.commandText = s.commandText;
            it.params = s.params;
            it.mustFindNothing = s.mustFindNothing;
            it.returnsRows = s.returnsRows;
        }
        items.push_back(std::move(it));
    }
    begin(std::move(items));
    m_dataSets = std::move(dataSets);
    m_rowMaps = std::move(rowMaps);
}

void MoneyAttempt::begin(std::vector<Wire::TransactionItem> items)
{
    if (m_id.isEmpty())
        m_id = NewId();
    m_items = std::move(items);
    m_dataSets.assign(m_items.size(), nullptr);
    m_rowMaps.assign(m_items.size(), {});
    m_pending = false;
    m_kept = false;   // kept anew, as it now stands, before it goes
}

void MoneyAttempt::dropDataSet(const ClientDataSet& ds)
{
    for (ClientDataSet*& d : m_dataSets)
        if (d == &ds)
            d = nullptr;
}

Wire::TransactionResult MoneyAttempt::send(RemoteConnection& con)
{
    if (m_id.isEmpty())
        throw RemoteError(QStringLiteral("no money call to send"));
    if (!m_kept) {
        // The set the call is made for: the one the connection reaches, or
        // last reached while it is down (asked again below, once connected,
        // before the call goes).
        if (!con.isConnected() && con.lastAccountSetId().isEmpty())
            con.open();
        m_set = con.isConnected() ? con.accountSetId() : con.lastAccountSetId();
        m_server = MoneyJournal::ServerOf(con);
        Wire::Writer w(1024);
        Wire::writeTransactionItems(w, m_items);
        MoneyJournal::Keep({m_id, m_subject, m_server, w.take(), m_set});
        m_kept = true;
    }
    // From here until an answer comes, the outcome is not known.
    const bool again = m_pending;
    m_pending = true;
    m_unconfirmed = false;
    // The entry's flush ran alongside the call; whatever the outcome, it is
    // shown only once the entry is on the disk.
    struct AwaitFlush {
        const QString& id;
        ~AwaitFlush()
        {
            if (!MoneyJournal::Flushed(id))
                ServerMessages::logDetail(QStringLiteral("money journal entry %1 not flushed to the disk").arg(id));
        }
    };
    Wire::TransactionResult r;
    {
        const AwaitFlush flushed{m_id};
        if (!con.isConnected())
            con.open();
        // A connection made again may reach another set at the same address.
        if (m_set.isEmpty() ? MoneyJournal::ServerOf(con) != m_server : con.accountSetId() != m_set)
            throw RemoteError(OtherSetText);
        r = con.applyInTransaction(m_items, m_id);
    }
    m_pending = false;
    m_kept = false;
    MoneyJournal::Forget(m_id, r.committed || r.alreadySaved);
    m_unconfirmed = again && m_subject.numberTaken(r);
    if (r.committed)
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (m_dataSets[i])
                m_dataSets[i]->mergeApplied(m_rowMaps[i], r.items[i].apply);
    return r;
}

void MoneyAttempt::showUnconfirmed() const
{
    TQuoletPublic& pub = golPub();
    pub.ShowText(pub.GetLangText(QStringLiteral("china"), QStringLiteral("2181")) + QLatin1Char('\n') + m_subject.describe());
}

void MoneyAttempt::end()
{
    // Ended with its outcome unknown (never by a window: only with its owner):
    // the journal keeps it for the next start.
    if (m_kept)
        MoneyJournal::Release(m_id);
    m_kept = false;
    m_unconfirmed = false;
    m_subject = {};
    m_id.clear();
    m_items.clear();
    m_dataSets.clear();
    m_rowMaps.clear();
    m_pending = false;
}

void MoneyAttempt::Hold(TFrmBase* window, std::function<bool()> pending, std::function<void()> resend)
{
    QObject::connect(
        &DM().SocketCon, &RemoteConnection::connected, window,
        [window = QPointer<QWidget>(window), pending, resend = std::move(resend)] {
            resendWhenOnTop(window, pending, resend);
        },
        Qt::QueuedConnection);
    window->setCloseCheck([pending = std::move(pending)] {
        if (!pending())
            return true;
        golPub().ShowMsg(QStringLiteral("2180"));
        return false;
    });
}
