// addrservice [--listen HOST:PORT]
// Runs the address service until SIGTERM or SIGINT. Default 127.0.0.1:8211;
// port 0 takes a free port. Prints "listening on HOST:PORT" once it listens.
#include "AddressService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// End 0 is watched by the event loop, end 1 is written by the signal handler. Global because a
// handler receives nothing but the signal number.
int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    // write may be called from a signal handler, while Qt functions such as quit may not.
    [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &byte, 1);
}

// The handler only writes a byte; the event loop reads it and quits.
void quitOnSignals(QCoreApplication& app)
{
    // The pair must exist before the handlers are installed, since they write to it.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        throw std::runtime_error("socketpair failed");
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // System calls interrupted by the signal are restarted where possible instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

bool splitHostPort(const QString& text, QHostAddress& host, quint16& port)
{
    // The last colon separates the port, so "[::1]:8211" gives "::1" and 8211. No colon (-1) or an
    // empty host (0) is refused.
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString hostText = text.left(colon);
    if (hostText.startsWith(QLatin1Char('[')) && hostText.endsWith(QLatin1Char(']')))
        hostText = hostText.mid(1, hostText.size() - 2);
    bool ok = false;
    const uint number = text.mid(colon + 1).toUInt(&ok);
    // setAddress parses literal addresses and looks up no names, so "localhost:8211" fails. The
    // range check comes before the narrowing to 16 bits.
    if (!ok || number > 65535 || !host.setAddress(hostText))
        return false;
    port = quint16(number);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("addrservice"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Address service: records where servers are, tells clients."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("listen"), QStringLiteral("Address to listen on (default 127.0.0.1:8211)."),
                      QStringLiteral("HOST:PORT"), QStringLiteral("127.0.0.1:8211")});
    // Prints and exits by itself for --help or an unknown option.
    parser.process(app);

    QHostAddress host;
    quint16 port = 0;
    if (!splitHostPort(parser.value(QStringLiteral("listen")), host, port)) {
        std::fprintf(stderr, "addrservice: --listen needs HOST:PORT with a literal address\n");
        return 2;
    }
    try {
        // Installed before listening: a signal that arrives before exec leaves its byte in the
        // socket, and the loop quits once it starts.
        quitOnSignals(app);
        AddressService service;
        service.listen(host, port);
        const QString shown = host.protocol() == QAbstractSocket::IPv6Protocol
            ? QStringLiteral("[%1]").arg(host.toString()) : host.toString();
        // The port comes from the service, since a requested 0 has been replaced by the real one.
        std::printf("listening on %s:%u\n", qPrintable(shown), unsigned(service.port()));
        // Output to a pipe is normally block-buffered, so without the flush a waiting parent
        // process would not see the line.
        std::fflush(stdout);
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "addrservice: %s\n", e.what());
        return 1;
    }
}
