/*
 * Registers one factory for each module number from 2001 to 2004. A window is built only when its
 * factory is called, with the main window as parent, so install() must run before these modules
 * are opened.
 */
#include "DeskCatalog.h"

#include "FrmBType.h"
#include "FrmBaseEmp.h"
#include "FrmBaseGoods.h"
#include "FrmBaseVC.h"
#include "FrmMain.h"
#include "rights/ModuleRegistry.h"

namespace DeskCatalog {

void install()
{
    ModuleRegistry::registerMdiChild(2001, [](TFrmMain& main) { return new TFrmBType(&main); });
    ModuleRegistry::registerMdiChild(2002, [](TFrmMain& main) { return new TFrmBaseGoods(&main); });
    ModuleRegistry::registerMdiChild(2003, [](TFrmMain& main) { return new TFrmBaseVC(&main); });
    ModuleRegistry::registerMdiChild(2004, [](TFrmMain& main) { return new TFrmBaseEmp(&main); });
}

} // namespace DeskCatalog
