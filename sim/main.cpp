// km17sim: one simulated instrument served on a pseudo-terminal or a loopback TCP port.
#include "sim/instrument_row.h"
#include "sim/options.h"
#include "sim/pty_server.h"
#include "sim/simulator.h"
#include "sim/tcp_server.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

using namespace km17sim;

namespace {

// Index 1 is written by the signal handler, and index 0 is read on the event loop.
int signalPipe[2] = {-1, -1};

// The handler only writes the signal number as one byte, and it ignores the result.
void onSignal(int sig) {
    const char c = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

void printLine(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

// Usage errors exit with status 2; a port that cannot be opened exits with 1.
int usageError(const QString& why) {
    std::fprintf(stderr, "km17sim: %s\nTry 'km17sim --help' for the options.\n", qPrintable(why));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QStringLiteral(KM17_VERSION));
    Options options;
    QString error;
    if (!parseOptions(app.arguments(), options, &error)) return usageError(error);
    if (options.help) {
        std::fputs(qPrintable(helpText()), stdout);
        return 0;
    }
    if (options.version) {
        printLine(QStringLiteral("km17sim %1").arg(QCoreApplication::applicationVersion()));
        return 0;
    }

    // With no model option the simulator starts as KM.
    Simulator sim(options.model.isEmpty() ? QStringLiteral("KM") : options.model, options.gas);
    if (!options.stateFile.isEmpty()) {
        if (!sim.loadState(options.stateFile, &error)) return usageError(error);
        // The model is compared after loading, so a state file of another model named together
        // with --model is a usage error.
        if (!options.model.isEmpty() && sim.state().model() != options.model)
            return usageError(QStringLiteral("%1 is a state of model %2, not %3")
                                  .arg(options.stateFile, sim.state().model(), options.model));
    }
    // These are the faults for a single instrument. When a row is given, its placement replaces
    // them with the rules filtered for each serial.
    sim.faults() = options.faults;
    std::unique_ptr<InstrumentRow> row;
    if (!options.row.isEmpty())
        row = std::make_unique<InstrumentRow>(sim, options.row, options.faults, options.swapSilenceMs);
    if (options.trace) {
        QObject::connect(&sim, &Simulator::trace,
                         [](const QString& line) { std::fprintf(stderr, "%s\n", qPrintable(line)); });
        if (row)
            QObject::connect(row.get(), &InstrumentRow::swapped, [](int index, const QString& serial) {
                std::fprintf(stderr, "instrument %d in place: %s\n", index + 1, qPrintable(serial));
            });
    }

    bool saved = false;
    // Both aboutToQuit and portVanished call this, and the saved flag limits it to one save. With
    // no save path it does nothing.
    auto saveOnce = [&] {
        if (saved || options.saveStateFile.isEmpty()) return;
        saved = true;
        QString why;
        if (!sim.saveState(options.saveStateFile, &why))
            std::fprintf(stderr, "km17sim: %s\n", qPrintable(why));
    };
    QObject::connect(&app, &QCoreApplication::aboutToQuit, saveOnce);

    // Signals arrive through a pipe so that saving happens on the event loop, not in the handler.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return usageError(QStringLiteral("socketpair failed"));
    // One end of the socket pair serves as a pipe, and the notifier wakes the event loop when a
    // signal byte arrives.
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] {
        char sig = 0;
        if (::read(signalPipe[0], &sig, 1) != 1) return;
        // SIGUSR1 restarts the instrument and SIGUSR2 prints and resets the pacing figures.
        // SIGTERM, SIGINT and SIGHUP quit, which triggers the save through aboutToQuit.
        if (sig == SIGUSR1) {
            sim.restart(); // switch the instrument on again
            return;
        }
        if (sig == SIGUSR2) {
            // For benchmarks: how closely the replies kept to the wire since the last report.
            const Simulator::PacingStats p = sim.pacingStats();
            sim.clearPacingStats();
            printLine(QStringLiteral("pacing %1 replies, late by %2 us mean, %3 us max, %4 over %5 us")
                          .arg(p.replies)
                          .arg(p.meanLateUs(), 0, 'f', 1)
                          .arg(p.maxLateUs(), 0, 'f', 1)
                          .arg(p.overLimit)
                          .arg(Simulator::PacingStats::kLimitNs / 1000));
            return;
        }
        app.quit();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // With SA_RESTART, system calls interrupted by these signals are resumed.
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2})
        ::sigaction(sig, &action, nullptr);

    // Both servers are constructed, but only the one the options select is opened.
    PtyServer pty(sim);
    TcpServer tcp(sim);
    // A non-negative port selects TCP; a negative one selects the pseudo-terminal.
    if (options.tcpPort >= 0) {
        if (!tcp.listen(static_cast<quint16>(options.tcpPort), &error)) {
            std::fprintf(stderr, "km17sim: cannot listen on 127.0.0.1:%d: %s\n", options.tcpPort,
                         qPrintable(error));
            return 1;
        }
        // The first line on stdout is the port that tcp.port() reports, or the device path, for
        // the caller to connect to.
        printLine(QStringLiteral("127.0.0.1:%1").arg(tcp.port()));
    } else {
        if (!pty.open(&error)) {
            std::fprintf(stderr, "km17sim: cannot open a pseudo-terminal: %s\n", qPrintable(error));
            return 1;
        }
        printLine(pty.devicePath());
    }

    // The state is saved before the servers close and the event loop ends.
    QObject::connect(&sim, &Simulator::portVanished, [&] {
        // The adapter is unplugged: the device (or socket) disappears, and so do we.
        saveOnce();
        pty.close();
        tcp.close();
        app.quit();
    });
    return app.exec();
}
