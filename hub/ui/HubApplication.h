#pragma once
// The application-wide failure handler: every failure that escapes a handler
// is written to errorlog.ini (section FDServer) and not shown; the service
// mode also writes it to standard error.
#include <QApplication>
#include <QCoreApplication>

namespace HubFailures {
// Logs one failure that reached the event loop.
void report(const QString& text, bool toStandardError);
}

template <class Base>
class FailureLoggingApplication : public Base {
public:
    FailureLoggingApplication(int& argc, char** argv, bool toStandardError)
        : Base(argc, argv)
        , m_toStandardError(toStandardError)
    {
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        try {
            return Base::notify(receiver, event);
        } catch (const std::exception& e) {
            HubFailures::report(QString::fromUtf8(e.what()), m_toStandardError);
        } catch (...) {
            HubFailures::report(QStringLiteral("Unknown failure"), m_toStandardError);
        }
        return false;
    }

private:
    bool m_toStandardError;
};

// The notification-area program.
using HubApplication = FailureLoggingApplication<QApplication>;
// The service mode and the command-line runs: no display.
using HubServiceApplication = FailureLoggingApplication<QCoreApplication>;
