#pragma once
// How business windows ask for a member, a swiped code or a card password,
// and open the member windows of other areas. Each prompt runs modally
// through DeskModal::run (tests drive the real prompt there) and is freed.
//
// MemberWindows: the windows that work on one card (top-up, points,
// exchange, history, packages) are registered by class name by the area that
// builds them; a window not registered says "该功能尚未提供".
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QWidget;

namespace MemberPrompts {

// TFrmBaseVIPSearch: the accepted card's Aut_ID.
std::optional<std::int64_t> LookupMember(QWidget* owner);
// TFrmBaseVIPCode: the swiped code (never empty).
std::optional<QString> ReadSwipeCode(QWidget* owner);
// TFrmBaseVIPPWD: the typed password (never empty).
std::optional<QString> ReadCardPassword(QWidget* owner);

} // namespace MemberPrompts

namespace MemberWindows {

// Class names of the member windows.
inline const QString TopUp = QStringLiteral("TFrmBaseVIPMoney");          // tag 3005
inline const QString Points = QStringLiteral("TFrmBaseVIPRecord");        // tag 3004
inline const QString Exchange = QStringLiteral("TFrmBaseVIPDHRecord");    // tag 3003
inline const QString History = QStringLiteral("TFrmBaseVIPHistory");      // tag 0
inline const QString Packages = QStringLiteral("TFrmBaseVIPTimeXF");      // tag 0

// Creates the window with `owner`, sets its Tag, MemberAut_ID (and
// MemberCardNo), runs it modally (DeskModal::run) and frees it.
using Opener = std::function<void(QWidget* owner, int tag, std::int64_t autId, const QString& cardNo)>;
void setOpener(const QString& className, Opener opener);
// False (after "该功能尚未提供") when no opener is registered.
bool open(const QString& className, QWidget* owner, int tag, std::int64_t autId, const QString& cardNo = {});
void clear();

} // namespace MemberWindows
