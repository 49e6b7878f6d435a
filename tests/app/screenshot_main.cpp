// Renders the program's windows against a simulated instrument, so their layout can be looked at
// without hardware. Used by scripts/screenshot-main.sh and scripts/screenshots.sh under Xvfb.
//   km17setup_screenshot OUTPUT.png [MODEL]      the main window at its minimum size after a read
//   km17setup_screenshot --all FOLDER [MODEL]    every window of the program, also at 12 points
#include "app/main_window.h"
#include "app/password_dialog.h"
#include "app/port_select.h"
#include "app/progress_window.h"
#include "factory/fs_dialog.h"
#include "link/pipe_transport.h"
#include "model/messages.h"
#include "records/config.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <memory>

namespace {

// Answers every question with its first button; nothing waits for a person.
class NoDialogs : public MessageInterface {
public:
    // Yes-or-No questions get Yes and every other box gets Ok, so any confirmation along the way
    // lets the operation go ahead instead of stopping it.
    MsgResult Message(const QString&, const QString&, MsgButtons buttons, MsgIcon) override {
        return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgResult::Yes
                                                                                  : MsgResult::Ok;
    }
    // An empty name is what a cancelled file choice returns, so nothing rendered here ever opens
    // or saves a user file.
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

// Grabs the widget as it is drawn and writes the image, after 300 ms of event processing. It
// prints the path and pixel size on success; on a failed write it reports to stderr and returns
// false.
bool save(QWidget& window, const QString& path) {
    QTest::qWait(300); // let the layout settle
    if (!window.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s (%dx%d)\n", qPrintable(path), window.width(), window.height());
    return true;
}

// The main window after reading the simulated instrument, at its minimum size. The font comes
// from the configuration file in the program folder, as at a real start.
std::unique_ptr<frmMain> readMainWindow(km17sim::Simulator& sim, const QString& folder, double fontSize,
                                        ServiceSwitches service) {
    // The font size must reach the configuration file in the folder before the window is built,
    // because the window takes its font from that file when it starts.
    AppConfig().settings.font.size = fontSize;
    WriteUserConfig(AppConfig(), folder);
    MainWindowOptions options;
    options.folder = folder;
    options.service = service;
    options.enumeratePorts = [] { return QList<session::PortEntry>{}; };
    options.playSound = [](const QString&) {};
    // The pipe is wired both ways: bytes the link writes go to the simulator's receive, and the
    // simulator's transmit is delivered back into the pipe. The link then owns the pipe, and Qt
    // drops the connections when the pipe is destroyed.
    options.prepareLink = [&sim](uclKtif& link) {
        auto pipe = std::make_unique<PipeTransport>(TransportKind::Serial);
        QObject::connect(pipe.get(), &PipeTransport::written, &sim, &km17sim::Simulator::receive);
        QObject::connect(&sim, &km17sim::Simulator::transmit, pipe.get(), &PipeTransport::deliver);
        link.setTransport(std::move(pipe));
    };
    auto window = std::make_unique<frmMain>(options);
    window->show();
    window->resize(window->minimumSize());
    // Returns null if the simulated instrument does not connect within 10 s; every caller turns
    // that into exit code 1.
    if (!QTest::qWaitFor([&] { return window->Link().Connected(); }, 10000)) {
        std::fprintf(stderr, "no connection to the simulated instrument\n");
        return nullptr;
    }
    window->cmdInformationSave_Click();
    // Resized a second time because the read fills labels that can raise the minimum size set
    // before the connection.
    window->resize(window->minimumSize());
    QTest::qWait(1200); // let the clock labels tick
    return window;
}

int mainOnly(const QString& output, const QString& model) {
    QTemporaryDir folder;
    km17sim::Simulator sim(model);
    auto window = readMainWindow(sim, folder.path(), 9, {});
    return window && save(*window, output) ? 0 : 1;
}

// Each pass, at 9 and then 12 points, builds a service-mode window in a fresh folder with its own
// simulator and captures it and four dialogs parented to it. Writing save(...) && ok still
// attempts every capture after a failure. A failed connection returns 1 at once.
int everyWindow(const QString& outputFolder, const QString& model) {
    QDir().mkpath(outputFolder);
    const auto out = [&](const char* name) { return QDir(outputFolder).filePath(QLatin1String(name)); };
    bool ok = true;
    for (const double size : {9.0, 12.0}) {
        // At 9 points the names stay as given; at 12, for example, "factory.png" becomes
        // "factory-12pt.png".
        const QString suffix = size == 9.0 ? QString() : QStringLiteral("-12pt");
        const auto file = [&](const char* name) {
            return out(name).replace(QLatin1String(".png"), suffix + ".png");
        };
        QTemporaryDir folder;
        km17sim::Simulator sim(model);
        auto window = readMainWindow(sim, folder.path(), size, {true, true});
        if (!window) return 1;
        ok = save(*window, file("main-service.png")) && ok;
        {
            frmFsDialog dialog(window->MainRecord(), window.get(), folder.path());
            dialog.show();
            ok = save(dialog, file("factory.png")) && ok;
        }
        {
            frmUpload progress(1, &window->Link(), window.get());
            progress.show();
            ok = save(progress, file("progress.png")) && ok;
        }
        {
            frmPassword password(QStringLiteral("secret"), window.get());
            password.show();
            ok = save(password, file("password.png")) && ok;
        }
        {
            frmIrCommSelect ports({QStringLiteral("COM3"), QStringLiteral("COM12")}, window.get());
            ports.show();
            ok = save(ports, file("port-select.png")) && ok;
        }
        window.reset();
        // The plain, non-service window is captured only once, at 9 points, after the service
        // window is released, and it is saved without a suffix.
        if (size == 9.0) {
            QTemporaryDir plainFolder;
            km17sim::Simulator plainSim(model);
            auto plain = readMainWindow(plainSim, plainFolder.path(), size, {});
            if (!plain) return 1;
            ok = save(*plain, out("main.png")) && ok;
        }
    }
    return ok ? 0 : 1;
}

} // namespace

// With --all, the second argument is the output folder (default "screenshots") and the third the
// model (default KR). Otherwise the first argument is the image path (default "main-window.png")
// and the second the model.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    NoDialogs dialogs;
    SetMessages(&dialogs);
    int result;
    if (args.value(1) == QLatin1String("--all"))
        result =
            everyWindow(args.value(2, QStringLiteral("screenshots")), args.value(3, QStringLiteral("KR")));
    else
        result =
            mainOnly(args.value(1, QStringLiteral("main-window.png")), args.value(2, QStringLiteral("KR")));
    // The handler is unregistered before the local NoDialogs object is destroyed, so no pointer to
    // it stays registered.
    SetMessages(nullptr);
    return result;
}
