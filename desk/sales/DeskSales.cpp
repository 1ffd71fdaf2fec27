#include "DeskSales.h"

#include "FrmBaseSale.h"
#include "FrmMain.h"
#include "rights/ModuleRegistry.h"

namespace DeskSales {

void install()
{
    // One front desk inside the main window, always maximized.
    ModuleRegistry::registerMdiChild(SaleDesk::ModuleTag, [](TFrmMain& main) { return new TFrmBaseSale(&main); });
}

} // namespace DeskSales
