#pragma once
// What every smsburst window shares: the main window's message box (a sink
// the tests replace), the runner of modal dialogs (the tests drive the real
// dialog in it), the end of the program, and the failure guard that shows an
// escaping exception in the message box and writes it to errorlog.ini.
#include <QString>

#include <functional>
#include <utility>

class QDialog;
class QWidget;

namespace SmsUi {

void ShowMessage(QWidget* parent, const QString& text);
// Yes/No question; true for Yes.
bool Ask(QWidget* parent, const QString& text);
using MessageSink = std::function<bool(const QString& text, bool ask)>;
void setMessageSink(MessageSink sink);

// Runs a modal dialog: exec() unless a runner is set.
int RunDialog(QDialog& dialog);
void setDialogRunner(std::function<int(QDialog&)> runner);

// Save-file dialog (the tests answer with a path); "" when cancelled.
QString ChooseSaveFile(QWidget* parent, const QString& proposedName, const QString& filter);
void setSaveFileChooser(std::function<QString(const QString& proposedName, const QString& filter)> chooser);

// Ends the program (QCoreApplication::exit unless replaced).
void EndApplication();
void setQuit(std::function<void()> quit);

// errorlog.ini beside the program, section "SMSBurst".
void LogError(const QString& text);
void ShowFailure(QWidget* parent, const QString& text);

template <class F>
void Guard(QWidget* parent, F&& fn)
{
    try {
        std::forward<F>(fn)();
    } catch (const std::exception& e) {
        ShowFailure(parent, QString::fromUtf8(e.what()));
    } catch (...) {
        ShowFailure(parent, QStringLiteral("未知错误"));
    }
}

} // namespace SmsUi
