#include "DeskMemberList.h"

#include "FrmBaseVIPList.h"
#include "FrmMain.h"
#include "rights/ModuleRegistry.h"

namespace DeskMemberList {

void install()
{
    // One list inside the main window; opening it again brings it to the front.
    ModuleRegistry::registerMdiChild(2005, [](TFrmMain& main) { return new TFrmBaseVIP(&main); });
}

} // namespace DeskMemberList
