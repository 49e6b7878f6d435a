// A link wired to an in-process simulator through the pipe transport, connected and ready, with a
// fast engine clock (1 ms ticks) so pauses and time-outs pass in milliseconds.
#pragma once

#include "link/ktif.h"
#include "link/pipe_transport.h"
#include "qt_print.h"
#include "sim/simulator.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class SimLink : public ::testing::Test {
protected:
    // Timeout 2 s (20 ticks) and 2 retries: an unanswered command fails within about 60 ticks.
    void Start(const QString& model, TransportKind kind = TransportKind::Serial, const QString& gas = {}) {
        ASSERT_TRUE(dir.isValid());
        sim = std::make_unique<km17sim::Simulator>(model, gas);
        auto pipe = std::make_unique<PipeTransport>(kind);
        port = pipe.get();
        QObject::connect(port, &PipeTransport::written, sim.get(), &km17sim::Simulator::receive);
        QObject::connect(sim.get(), &km17sim::Simulator::transmit, port, &PipeTransport::deliver);
        link.setLogFolder(dir.path());
        link.setTickInterval(1);
        link.setTimeout(2);
        link.setRetry(2);
        link.setTransport(std::move(pipe));
        link.setSerialComm(kind == TransportKind::Serial);
        link.setPortOpen(true);
        WaitTicksWhile([this] { return !link.Connected(); }, 2000);
        ASSERT_TRUE(link.Connected()) << "the simulator did not answer the connect probe";
        sim->clearCounters();
    }

    // Waits on the engine while the condition holds, at most limit ticks.
    void WaitTicksWhile(const std::function<bool()>& waiting, int limit) {
        int seen = 0;
        QObject counter;
        QObject::connect(&link, &uclKtif::Ticked, &counter, [&seen] { ++seen; });
        link.WaitWhile([&] { return waiting() && seen < limit; });
    }

    // Commands the simulator received that start with prefix.
    QStringList Received(const QString& prefix = {}) const {
        QStringList out;
        for (const QString& c : sim->commands())
            if (c.startsWith(prefix)) out << c;
        return out;
    }

    QString LogText() const {
        QFile file(link.Log().FilePath());
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return QString::fromLatin1(file.readAll());
    }

    QTemporaryDir dir;
    uclKtif link;
    PipeTransport* port = nullptr;
    std::unique_ptr<km17sim::Simulator> sim;
};

// The km17sim program on a pseudo-terminal, and a link on its device as a serial port. Skips the
// test when the program was not built.
class PtyLink : public ::testing::Test {
protected:
    void TearDown() override { Stop(); }

    void Start(const QStringList& simArguments) {
        ASSERT_TRUE(dir.isValid());
        const QString program = QDir(qEnvironmentVariable("KM17_BIN_DIR")).filePath("km17sim");
        if (qEnvironmentVariable("KM17_BIN_DIR").isEmpty() || !QFile::exists(program))
            GTEST_SKIP() << "km17sim not found beside the tests";
        statePath = dir.filePath("saved.json");
        process.start(program, simArguments + QStringList{"--pty", "--save-state", statePath});
        ASSERT_TRUE(process.waitForStarted(5000));
        ASSERT_TRUE(process.waitForReadyRead(5000));
        const QString device = QString::fromLocal8Bit(process.readLine()).trimmed();
        ASSERT_TRUE(device.startsWith("/dev/")) << device.toStdString();

        link.setLogFolder(dir.path());
        link.setTickInterval(10);
        link.setTimeout(1);
        link.setRetry(2);
        link.setSerialComm(true);
        link.setPortName(device);
        link.setSettings("115200,n,8,1");
        link.setPortOpen(true);
        ASSERT_TRUE(link.PortOpen());
        int seen = 0;
        QObject counter;
        QObject::connect(&link, &uclKtif::Ticked, &counter, [&seen] { ++seen; });
        link.WaitWhile([&] { return !link.Connected() && seen < 1000; });
        ASSERT_TRUE(link.Connected()) << "km17sim did not answer the connect probe";
    }

    // Ends the simulator, which saves its state, and returns that state.
    QJsonObject Stop() {
        if (process.state() == QProcess::NotRunning) return {};
        link.setPortOpen(false);
        process.terminate();
        process.waitForFinished(5000);
        QFile file(statePath);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QTemporaryDir dir;
    QProcess process;
    QString statePath;
    uclKtif link;
};
