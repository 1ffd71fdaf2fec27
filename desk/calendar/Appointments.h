#pragma once
// The appointment editor's rules, without widgets: finding the member a
// appointment is for (exactly one card, in use, not used up, not expired)
// and the checks before a save.
#include "Value.h"

#include <QDate>
#include <QString>
#include <optional>

class RemoteConnection;
class TDataSource;

namespace Appointments {

// The member's contact copied into the appointment.
struct MemberContact {
    qint64 autId = 0;
    QString name, tel, mobile;
};

struct LookupResult {
    QString messageId;                   // empty: found (or nothing matched)
    std::optional<MemberContact> member; // set when exactly one usable card matched
};

// By the swipe code (P_Code) or by card number / mobile; typed values are
// parameters. No card or several cards: nothing, without a message.
LookupResult lookupByCode(RemoteConnection& con, const QString& code, const QDate& today);
LookupResult lookupByText(RemoteConnection& con, const QString& text, const QDate& today);

// The checks of OK, in order: 2080 name, 2081 telephone and mobile, 2082
// subject, 3001 number already used by another appointment. Empty: fine.
QString checkBeforeSave(const TDataSource& row, const std::optional<Value>& editingKey);

} // namespace Appointments
