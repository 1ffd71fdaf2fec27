#pragma once
// The entry of memberhub: picks the notification-area program or a headless
// run (service, INSTALL/UNINSTALL, REGSERVER/UNREGSERVER) from the command line.
int hubMain(int argc, char** argv);
