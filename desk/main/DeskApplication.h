#pragma once
// The desk's application-wide failure handler: every exception that a
// window's handler lets escape is shown (in Chinese, ServerMessages), written
// to errorlog.ini (section PSetALog) and, when its text holds "000000", ends
// the program with message 0004.
#include <QApplication>
#include <QString>

#include <exception>
#include <utility>

class DeskApplication : public QApplication {
    Q_OBJECT
public:
    DeskApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

// The handler itself, for code that catches on its own (slots, timers).
void HandleDeskException(const QString& message);

// Runs fn; an escaping exception goes to HandleDeskException.
template <class F>
void DeskGuard(F&& fn)
{
    try {
        std::forward<F>(fn)();
    } catch (const std::exception& e) {
        HandleDeskException(QString::fromUtf8(e.what()));
    } catch (...) {
        HandleDeskException(QStringLiteral("未知错误"));
    }
}
