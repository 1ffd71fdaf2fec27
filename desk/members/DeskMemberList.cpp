#include "DeskMemberList.h"

#include "FrmBaseVIPEdit.h"
#include "FrmBaseVIPList.h"
#include "FrmMain.h"
#include "rights/ModuleRegistry.h"

namespace DeskMemberList {

void install()
{
    // One list inside the main window; opening it again brings it to the front.
    ModuleRegistry::registerMdiChild(2005, [](TFrmMain& main) { return new TFrmBaseVIP(&main); });
    TFrmBaseVIP::setCardEditor([](QWidget* owner, std::int64_t autId) { TFrmBaseVIPEdit::Run(owner, autId); });
}

} // namespace DeskMemberList
