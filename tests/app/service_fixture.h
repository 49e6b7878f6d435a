// The service commands end to end against the in-process simulated instrument: the fixture their
// tests share.
#pragma once

#include "app/main_window.h"
#include "app/service_commands.h"
#include "app_support.h"
#include "link/pipe_transport.h"
#include "model/text_table.h"
#include "sim/simulator.h"
#include "sim_window.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// Shared setup that builds a main window inside a temporary folder, wired to an in-process
// simulator unless asked otherwise. Each test calls Start first, and most then call Read before
// touching the instrument.
class ServiceTest : public ::testing::Test {
protected:
    // Every option and the program folder are set before frmMain is constructed, because the
    // window takes them at construction. Without an instrument, sim stays null, so Read and
    // OnCommand must not be used. With one, the wait fails the test if the link has not connected
    // within 5000 ms.
    void Start(const QString& model, ServiceSwitches switches = {true, true}, bool withInstrument = true) {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("program")));
        options.folder = dir.path();
        options.programDir = ProgramPath(QString());
        options.service = switches;
        // Sounds are only recorded in played, so a test can check which file was asked for without
        // an audio device.
        options.playSound = [this](const QString& path) { played << path; };
        // No port is listed and the chooser always answers 0, so the machine's own serial ports
        // are never opened.
        options.enumeratePorts = [] { return QList<session::PortEntry>{}; };
        options.choosePort = [](const QStringList&) { return 0; };
        if (withInstrument) {
            sim = std::make_unique<km17sim::Simulator>(model);
            UseSimulator(options, *sim);
        }
        window = std::make_unique<frmMain>(options);
        window->show();
        if (withInstrument) {
            ASSERT_TRUE(QTest::qWaitFor([this] { return window->Link().Connected(); }, 5000));
        }
    }

    // Text 5415 must appear in the log after the information command. Counters and shown boxes are
    // then cleared, so later counts hold only what the test itself causes.
    void Read() {
        window->cmdInformation_Click();
        ASSERT_TRUE(Logged(5415)) << window->InfoText().toStdString();
        sim->clearCounters();
        messages.shown.clear();
    }

    QPushButton* Button(const char* name) const {
        return window->findChild<QPushButton*>(QLatin1String(name));
    }
    // Clicks a service button, which must be there and usable.
    void Click(const char* name) {
        QPushButton* button = Button(name);
        ASSERT_NE(button, nullptr) << name;
        ASSERT_TRUE(button->isEnabled()) << name;
        button->click();
    }
    // The int overload looks the text up with LoadText in the current text language; the QString
    // overload searches for the text as given.
    bool Logged(int text) const { return window->InfoText().contains(LoadText(text)); }
    bool Logged(const QString& text) const { return window->InfoText().contains(text); }
    QString ProgramPath(const QString& name) const {
        return QDir(dir.path()).filePath(QStringLiteral("program/") + name);
    }
    QString FolderPath(const QString& name) const { return QDir(dir.path()).filePath(name); }
    // Returns an empty string when the log cannot be opened, so a missing log reads like a log
    // without the text.
    QString TrafficLog() const {
        QFile file(FolderPath(QStringLiteral("SerialLog.log")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Colour of the first log line that contains the text.
    QColor LineColour(const QString& text) const {
        // The rtbLog edit is dereferenced unchecked. Only the first fragment of the first matching
        // block gives the colour. No match returns an invalid QColor, which compares unequal to
        // any real colour.
        const QTextDocument* document = window->findChild<QTextEdit*>(QStringLiteral("rtbLog"))->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            if (block.text().contains(text))
                return block.begin().fragment().charFormat().foreground().color();
        return {};
    }
    // Runs the check whenever the simulator receives a command that starts with prefix.
    void OnCommand(const QString& prefix, std::function<void()> check) {
        // The window is the connection's context, so the check is dropped when the window is
        // destroyed. Every matching command runs it, not only the first.
        QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, window.get(),
                         [prefix, check](const QString& text) {
                             if (text.startsWith(prefix)) check();
                         });
    }
    void WriteImage(const QString& path, QByteArray bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir dir;
    ScriptedMessages messages;
    MainWindowOptions options;
    std::unique_ptr<km17sim::Simulator> sim;
    std::unique_ptr<frmMain> window;
    QStringList played;
};
