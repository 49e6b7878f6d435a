// km17setup: the window program. Start-up order: one instance only, splash, password, main window.
#include "app/dialog_messages.h"
#include "app/main_window.h"
#include "app/password_dialog.h"
#include "app/splash_window.h"
#include "link/irda_transport.h"
#include "link/pipe_transport.h"
#include "model/local_zone.h"
#include "model/messages.h"
#include "model/text_table.h"
#include "records/program_folder.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QLockFile>
#include <QStandardPaths>
#include <QTimer>
#include <ctime>
#include <memory>

namespace {

const QString kStartPassword = QStringLiteral("8264");

// The start-up benchmark's probe: prints the monotonic time of the main window's first paint,
// then ends the program as closing it without saving would.
class FirstPaintProbe : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !done_) {
            done_ = true;
            timespec ts{};
            clock_gettime(CLOCK_MONOTONIC, &ts);
            fprintf(stderr, "km17setup: main window shown at %lld ns\n",
                    static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
            // A moment for what the first activation starts (port detection, the link's first tick).
            QTimer::singleShot(500, qApp, [] { QCoreApplication::exit(0); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    bool done_ = false;
};

} // namespace

int main(int argc, char** argv) {
    ReadLocalZoneOnce();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("km17setup"));
    QApplication::setApplicationVersion(QStringLiteral(KM17_VERSION));
    // Ties the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.km17.km17setup"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("17-Series setup program"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption simulate(QStringLiteral("simulate"),
                                      QStringLiteral("Connect to an in-process simulated instrument."),
                                      QStringLiteral("KM|KN|KR"));
    const QCommandLineOption port(QStringLiteral("port"), QStringLiteral("Use this serial device."),
                                  QStringLiteral("DEVICE"));
    const QCommandLineOption irda(QStringLiteral("irda"),
                                  QStringLiteral("Use the IrDA stand-in at this address."),
                                  QStringLiteral("HOST:PORT"));
    const QCommandLineOption folder(QStringLiteral("folder"),
                                    QStringLiteral("Program folder (default: the current directory; "
                                                   "for the installed program ~/.local/share/km17)."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption service(QStringLiteral("service"),
                                     QStringLiteral("Turn on service switches 1 and/or 2 (for example 1,2)."),
                                     QStringLiteral("1,2"));
    parser.addOptions({simulate, port, irda, folder, service});
    parser.process(app);

    std::optional<ServiceSwitches> switches = ServiceSwitches{};
    if (parser.isSet(service)) switches = ParseServiceSwitches(parser.value(service));
    if (!switches) {
        fprintf(stderr, "km17setup: --service takes 1, 2 or 1,2\n");
        return 2;
    }

    // The window must never go looking for another instrument when the one named cannot be used.
    if (parser.isSet(irda)) {
        const QString problem = IrdaSocketTransport::CheckEndpoint(parser.value(irda));
        if (!problem.isEmpty()) {
            fprintf(stderr, "km17setup: --irda takes HOST:PORT, not \"%s\": %s\n",
                    qPrintable(parser.value(irda)), qPrintable(problem));
            return 2;
        }
    }

    if (parser.isSet(folder) && !QFileInfo(parser.value(folder)).isDir()) {
        fprintf(stderr, "km17setup: --folder %s %s\n", qPrintable(parser.value(folder)),
                QFileInfo::exists(parser.value(folder)) ? "is not a folder" : "does not exist");
        return 2;
    }

    DialogMessages dialogs;
    SetMessages(&dialogs);

    // One instance per user: two would fight over the adapter and the configuration file.
    QLockFile lock(QDir(QDir::tempPath()).filePath(QStringLiteral("km17setup.lock")));
    lock.setStaleLockTime(0);
    if (!lock.tryLock(100)) {
        Messages().Message(LoadText(99), LoadText(5011), MsgButtons::Ok, MsgIcon::Critical);
        return 1;
    }

    MainWindowOptions options;
    options.folder = ProgramFolder(parser.value(folder));
    options.portName = parser.value(port);
    options.irdaEndpoint = parser.value(irda);
    options.service = *switches;

    std::unique_ptr<km17sim::Simulator> simulator;
    if (parser.isSet(simulate)) {
        const QString model = parser.value(simulate).toUpper();
        if (model != QLatin1String("KM") && model != QLatin1String("KN") && model != QLatin1String("KR")) {
            fprintf(stderr, "km17setup: --simulate takes KM, KN or KR\n");
            return 2;
        }
        simulator = std::make_unique<km17sim::Simulator>(model);
        options.prepareLink = [sim = simulator.get()](uclKtif& link) {
            // Opening the port again (after "Power Off") puts a switched-on instrument in front.
            if (sim->poweredOff()) sim->restart();
            auto pipe = std::make_unique<PipeTransport>(TransportKind::Serial);
            QObject::connect(pipe.get(), &PipeTransport::written, sim, &km17sim::Simulator::receive);
            QObject::connect(sim, &km17sim::Simulator::transmit, pipe.get(), &PipeTransport::deliver);
            link.setTransport(std::move(pipe));
        };
    }

    // KM17_STARTUP_PROBE=PASSWORD, for the start-up benchmark: no splash, the password given
    // instead of typed, and the time of the main window's first paint on standard error.
    const bool probing = qEnvironmentVariableIsSet("KM17_STARTUP_PROBE");
    if (!probing) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        frmSplash splash;
        QApplication::restoreOverrideCursor();
        splash.exec();
    }

    frmPassword password(kStartPassword);
    if (probing) {
        password.PasswordField()->setText(qEnvironmentVariable("KM17_STARTUP_PROBE"));
        if (password.PasswordField()->text().toUpper() != kStartPassword) {
            fprintf(stderr, "km17setup: KM17_STARTUP_PROBE does not hold the password\n");
            return 2;
        }
        password.OkClicked();
    } else {
        password.exec();
    }
    if (!password.Passed()) return 0;

    frmMain window(options);
    dialogs.setParentWindow(&window);
    FirstPaintProbe probe;
    if (probing) window.installEventFilter(&probe);
    window.show();
    const int result = app.exec();
    SetMessages(nullptr);
    if (probing) return result;
    // Closing without saving the settings is not a clean end.
    return result != 0 ? result : window.ConfigSaveFailed() ? 1 : 0;
}
