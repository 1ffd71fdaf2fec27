#pragma once
// OpenModule: the one entry of every module tag (menu items, tool buttons,
// navigation links, the "附加功能" button): the operator's right first, then
// the module's opener from ModuleRegistry. OpenReport: the same for a query
// report of the report bar.
//
// The follow-ups the module table names belong to the dispatch, not to the
// openers: after 1001 the scrolling text is rebuilt; after 1003 the company
// data are loaded again, then the branch and the scrolling text.
#include <QString>

class TFrmMain;

namespace ModuleDispatch {

// The tags of the module table (9001 included: it only checks the right).
bool IsModuleTag(int tag);

void OpenModule(TFrmMain& main, int tag);
void OpenReport(TFrmMain& main, int tag);

// The message of a module whose window this desk does not have yet.
QString NotAvailableText();

} // namespace ModuleDispatch
