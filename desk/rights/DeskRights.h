#pragma once
// Plugs the login, the module dispatch and the report bar into the main
// window (DeskHooks) and registers the modules of this area: 1001 (login
// again), 1002 (password change), 1004 (operators and rights).
// The program entry calls install() once before the main window starts.
namespace DeskRights {

void install();

} // namespace DeskRights
