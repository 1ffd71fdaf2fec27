/*
 * Routes messages, questions, modal dialogs, file choices and the program's end through
 * replaceable functions, each kept in a static of its own. An entry point looks at its function
 * when called: an empty one means the real Qt dialog or exit, a set one takes its place. Passing
 * an empty function to a setter therefore brings the Qt behaviour back.
 */
#include "SmsUi.h"

#include "ErrorLog.h"
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace SmsUi {

namespace {
MessageSink& sink()
{
    static MessageSink s;
    return s;
}
std::function<int(QDialog&)>& runner()
{
    static std::function<int(QDialog&)> r;
    return r;
}
std::function<void()>& quitHook()
{
    static std::function<void()> q;
    return q;
}
std::function<QString(const QString&, const QString&)>& chooser()
{
    static std::function<QString(const QString&, const QString&)> c;
    return c;
}
} // namespace

QString ChooseSaveFile(QWidget* parent, const QString& proposedName, const QString& filter)
{
    if (chooser())
        return chooser()(proposedName, filter);
    return QFileDialog::getSaveFileName(parent, QString(), proposedName, filter);
}

void setSaveFileChooser(std::function<QString(const QString&, const QString&)> c)
{
    chooser() = std::move(c);
}

void ShowMessage(QWidget* parent, const QString& text)
{
    if (sink()) {
        sink()(text, false);
        return;
    }
    QMessageBox::information(parent, QCoreApplication::applicationName(), text);
}

bool Ask(QWidget* parent, const QString& text)
{
    // The flag tells the sink that its answer counts here; ShowMessage() drops it.
    if (sink())
        return sink()(text, true);
    // Closing the box without a choice counts as No.
    return QMessageBox::question(parent, QCoreApplication::applicationName(), text) == QMessageBox::Yes;
}

void setMessageSink(MessageSink s)
{
    sink() = std::move(s);
}

int RunDialog(QDialog& dialog)
{
    if (runner())
        return runner()(dialog);
    return dialog.exec();
}

void setDialogRunner(std::function<int(QDialog&)> r)
{
    runner() = std::move(r);
}

void EndApplication()
{
    if (quitHook())
        quitHook()();
    else
        QCoreApplication::exit(0);
}

void setQuit(std::function<void()> quit)
{
    quitHook() = std::move(quit);
}

void LogError(const QString& text)
{
    ErrorLog(ProgramFolder::file(QStringLiteral("errorlog.ini")), QStringLiteral("SMSBurst")).write(text);
}

void ShowFailure(QWidget* parent, const QString& text)
{
    // Logged first, since the message box waits for the operator and the entry must not depend on
    // that.
    LogError(text);
    ShowMessage(parent, text);
}

} // namespace SmsUi
