/*
 * Hands the module registry a member lookup prompt that belongs to the main window.
 */
#include "DeskMembers.h"

#include "FrmMain.h"
#include "MemberPrompts.h"
#include "rights/ModuleRegistry.h"

namespace DeskMembers {

void install()
{
    ModuleRegistry::setMemberPrompt([](TFrmMain& main) { return MemberPrompts::LookupMember(&main); });
}

} // namespace DeskMembers
