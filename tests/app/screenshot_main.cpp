// Renders the main window at its minimum size after reading a simulated instrument, so its
// layout can be looked at without hardware. Used by scripts/screenshot-main.sh under Xvfb.
#include "app/main_window.h"
#include "link/pipe_transport.h"
#include "model/messages.h"
#include "sim/simulator.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

// Answers every question with its first button; nothing waits for a person.
class NoDialogs : public MessageInterface {
public:
    MsgResult Message(const QString&, const QString&, MsgButtons buttons, MsgIcon) override {
        return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgResult::Yes
                                                                                  : MsgResult::Ok;
    }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString output = args.value(1, QStringLiteral("main-window.png"));
    const QString model = args.value(2, QStringLiteral("KR"));

    NoDialogs dialogs;
    SetMessages(&dialogs);
    QTemporaryDir folder;
    km17sim::Simulator sim(model);

    MainWindowOptions options;
    options.folder = folder.path();
    options.prepareLink = [&sim](uclKtif& link) {
        auto pipe = std::make_unique<PipeTransport>(TransportKind::Serial);
        QObject::connect(pipe.get(), &PipeTransport::written, &sim, &km17sim::Simulator::receive);
        QObject::connect(&sim, &km17sim::Simulator::transmit, pipe.get(), &PipeTransport::deliver);
        link.setTransport(std::move(pipe));
    };
    frmMain window(options);
    window.show();
    window.resize(window.minimumSize());
    if (!QTest::qWaitFor([&] { return window.Link().Connected(); }, 10000)) {
        std::fprintf(stderr, "no connection to the simulated instrument\n");
        return 1;
    }
    window.cmdInformationSave_Click();
    window.resize(window.minimumSize());
    QTest::qWait(1200); // let the clock labels tick and the layout settle
    if (!window.grab().save(output)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    std::printf("%s (%dx%d)\n", qPrintable(output), window.width(), window.height());
    SetMessages(nullptr);
    return 0;
}
