#include "MoneyAttempt.h"

#include "ClientDataSet.h"
#include "DM.h"

#include <QWidget>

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
    // From here until an answer comes, the outcome is not known.
    m_pending = true;
    if (!con.isConnected())
        con.open();
    Wire::TransactionResult r = con.applyInTransaction(m_items, m_id);
    m_pending = false;
    if (r.committed)
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (m_dataSets[i])
                m_dataSets[i]->mergeApplied(m_rowMaps[i], r.items[i].apply);
    return r;
}

void MoneyAttempt::end()
{
    m_id.clear();
    m_items.clear();
    m_dataSets.clear();
    m_rowMaps.clear();
    m_pending = false;
}

void MoneyAttempt::ResendOnReconnect(QWidget* window, std::function<bool()> pending, std::function<void()> resend)
{
    QObject::connect(
        &DM().SocketCon, &RemoteConnection::connected, window,
        [window, pending = std::move(pending), resend = std::move(resend)] {
            if (pending() && window->isVisible())
                resend();
        },
        Qt::QueuedConnection);
}
