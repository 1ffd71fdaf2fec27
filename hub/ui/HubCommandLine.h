#pragma once
// The command line of memberhub. Switches start with "/" or "-" (also "--")
// and compare in any case:
//   INSTALL / UNINSTALL [SILENT]  write or remove the systemd unit of the
//                                 service "SocketServer" and end
//   REGSERVER / UNREGSERVER       write or remove the class registration and end
//   SERVICE                       run headless as the service (the unit's switch)
//   SHOWKEY                       print the site's connection key (made on first
//                                 use) for the desks' connection settings, and end
// "--dir DIR" (the program folder) is left to ProgramFolder.
#include <QStringList>

struct HubCommandLine {
    bool install = false;
    bool uninstall = false;
    bool silent = false;
    bool regServer = false;
    bool unregServer = false;
    bool service = false;
    bool showKey = false;

    static HubCommandLine parse(const QStringList& arguments);  // arguments without the program name

    // Install and uninstall runs skip the single-instance rule.
    bool skipsInstanceCheck() const { return install || uninstall; }
    bool isServiceSetup() const { return install || uninstall; }
    bool isRegistration() const { return regServer || unregServer; }
    // Runs that need no display: all but the notification-area program.
    bool headless() const { return service || isServiceSetup() || isRegistration() || showKey; }
};
