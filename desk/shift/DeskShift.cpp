#include "DeskShift.h"

#include "FrmBasePosBC.h"
#include "FrmMain.h"
#include "options/FrmSysOption.h"
#include "rights/ModuleRegistry.h"

namespace DeskShift {

void install()
{
    // Both are modal dialogs owned by the main window; the shift gets its
    // module tag, the options none. The dispatch reloads the company data after 1003.
    ModuleRegistry::registerModal(PosShift::ModuleTag, [](TFrmMain& main) {
        return new TFrmBasePosBC(&main);
    });
    ModuleRegistry::registerModal(1003, [](TFrmMain& main) {
        return new TFrmSysOption(&main);
    }, false);
}

} // namespace DeskShift
