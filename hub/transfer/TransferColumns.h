#pragma once
// The column lists of the named transfers, as data: each list names the
// columns copied under the same name from the source row to the target row.
#include <QStringList>

namespace TransferColumns {

QStringList numbered(const QString& prefix, int from, int to);

// The item copy carried by bill lines, flow rows and stock rows.
const QStringList& itemCopy();
// Lines of a downloaded delivery bill (besides BID, O_ID, D_ID).
const QStringList& deliveryLine();
// Lines of a downloaded transfer bill (besides BID, O_ID; the incoming one also sets D_Num).
const QStringList& transferLine();
// Lines of an uploaded request (besides D_Num).
const QStringList& requestLine();
// Accepted quantities sent back with an acceptance: as text, then as money.
const QStringList& acceptedText();
const QStringList& acceptedMoney();
// Branch stock uploaded to headquarters (besides the key columns and L_ID).
const QStringList& branchStock();
// Ledger flow: columns copied under their own name from the joined bill row.
const QStringList& ledgerFlow();
// Retail flow uploaded (same names; E_ID, E_Name, Total, disCount, BilldisCount, BillTotal, bTJ, S1..S15 apart).
const QStringList& retailFlow();
// Retail history downloaded into the branch's L_PBillFlow.
const QStringList& retailHistory();
const QStringList& giftRecord();
const QStringList& pointsRecord();
const QStringList& cardChange();
const QStringList& storedValue();
const QStringList& cardSettings();

} // namespace TransferColumns
