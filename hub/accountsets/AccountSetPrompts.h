#pragma once
// What the account-set windows need from the desktop: message boxes, file
// dialogs, running a child dialog, the failure log and the program's end.
// standard() gives the real ones; tests put their own in place.
#include <QString>

#include <functional>

class QDialog;
class QWidget;

struct AccountSetPrompts {
    std::function<void(const QString&)> inform;
    std::function<void(const QString&)> warn;
    std::function<bool(const QString&)> confirm;            // OK / Cancel
    std::function<QString(const QString& folder)> saveFile; // empty: cancelled
    std::function<QString(const QString& folder)> openFile;
    std::function<int(QDialog&)> runDialog;                 // modal
    std::function<void(const QString&)> log;                // failure log
    std::function<void()> quit;                             // end the application

    static AccountSetPrompts standard();
};
