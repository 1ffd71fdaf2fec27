/*
 * Runs the member prompts and turns their result fields into optionals, where a cancelled prompt
 * gives none. It also keeps one process-wide table from window class name to opener, which
 * setOpener must fill before open can find an entry.
 */
#include "MemberPrompts.h"

#include "FrmBaseVIPCode.h"
#include "FrmBaseVIPPWD.h"
#include "FrmBaseVIPSearch.h"
#include "QuoletPublic.h"
#include "kit/DeskModal.h"
#include "rights/ModuleDispatch.h"

#include <QHash>

namespace MemberPrompts {

std::optional<std::int64_t> LookupMember(QWidget* owner)
{
    TFrmBaseVIPSearch prompt(owner);
    DeskModal::run(prompt);
    if (!prompt.Accepted)
        return std::nullopt;
    return prompt.MemberAut_ID;
}

std::optional<QString> ReadSwipeCode(QWidget* owner)
{
    TFrmBaseVIPCode prompt(owner);
    DeskModal::run(prompt);
    if (!prompt.Accepted || prompt.CardCode.isEmpty())
        return std::nullopt;
    return prompt.CardCode;
}

std::optional<QString> ReadCardPassword(QWidget* owner)
{
    TFrmBaseVIPPWD prompt(owner);
    DeskModal::run(prompt);
    if (!prompt.Accepted || prompt.EnteredPWD.isEmpty())
        return std::nullopt;
    return prompt.EnteredPWD;
}

} // namespace MemberPrompts

namespace MemberWindows {

namespace {
QHash<QString, Opener>& openers()
{
    // Built on first use, so registration works even during static initialisation.
    static QHash<QString, Opener> o;
    return o;
}
} // namespace

void setOpener(const QString& className, Opener opener)
{
    openers().insert(className, std::move(opener));
}

bool open(const QString& className, QWidget* owner, int tag, std::int64_t autId, const QString& cardNo)
{
    // value() yields an empty function for an unknown name without adding an entry. Holding a copy
    // keeps the opener valid if the table changes while its window is running.
    const Opener o = openers().value(className);
    if (!o) {
        golPub().ShowText(ModuleDispatch::NotAvailableText());
        return false;
    }
    o(owner, tag, autId, cardNo);
    return true;
}

void clear()
{
    openers().clear();
}

} // namespace MemberWindows
