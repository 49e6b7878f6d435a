// The main window end to end against the in-process simulated instrument: the fixture its tests
// share.
#pragma once

#include "app/main_window.h"
#include "app_support.h"
#include "link/pipe_transport.h"
#include "model/text_table.h"
#include "sim/simulator.h"
#include "sim_window.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

// Each test gets a fresh temporary program folder, scripted message boxes and, optionally, a
// simulator. Start must run before any use of window.
class MainWindowTest : public ::testing::Test {
protected:
    // The port list is empty and the chooser returns 0, so no real port is opened. options must be
    // filled, including the simulator, before frmMain is built from them.
    void Start(const QString& model, bool withInstrument = true) {
        ASSERT_TRUE(dir.isValid());
        options.folder = dir.path();
        options.enumeratePorts = [] { return QList<session::PortEntry>{}; };
        options.choosePort = [](const QStringList&) { return 0; };
        if (withInstrument) {
            sim = std::make_unique<km17sim::Simulator>(model);
            UseSimulator(options, *sim);
        }
        window = std::make_unique<frmMain>(options);
        window->show();
    }

    // Polls the link for up to 5000 ms and returns false if it never connects.
    bool WaitConnected() {
        return QTest::qWaitFor([this] { return window->Link().Connected(); }, 5000);
    }

    QPushButton* Button(const char* name) const {
        return window->findChild<QPushButton*>(QLatin1String(name));
    }
    QWidget* Widget(const char* name) const { return window->findChild<QWidget*>(QLatin1String(name)); }
    bool Logged(int text) const { return window->InfoText().contains(LoadText(text)); }

    // Fails the calling test if the link does not connect or if 5415 never reaches the log; the
    // streamed log helps diagnose that case.
    void Read() {
        ASSERT_TRUE(WaitConnected());
        window->cmdInformationSave_Click();
        ASSERT_TRUE(Logged(5415)) << window->InfoText().toStdString();
    }

    // Members are destroyed in reverse order, so window goes first, before the simulator and the
    // folder it was given.
    QTemporaryDir dir;
    ScriptedMessages messages;
    MainWindowOptions options;
    std::unique_ptr<km17sim::Simulator> sim;
    std::unique_ptr<frmMain> window;
};
