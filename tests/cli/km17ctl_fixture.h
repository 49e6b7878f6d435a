// km17ctl run as scripts run it: the built program against km17sim on a pseudo-terminal (the
// simulator's saved state shows what reached the instrument) or against the in-process simulator
// for the quick paths. Every run is bounded by a time-out; nothing sleeps.
#pragma once

#include "cli_programs.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace e2e {

struct Outcome {
    int status = -1;
    QString out;
    QString err;
};

class Km17ctl : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (Program("km17ctl").isEmpty() || Program("km17sim").isEmpty())
            GTEST_SKIP() << "km17ctl or km17sim not built";
    }

    void TearDown() override {
        if (sim.state() != QProcess::NotRunning) {
            sim.kill();
            sim.waitForFinished(5000);
        }
    }

    // km17sim on a new pseudo-terminal (or the IrDA stand-in's TCP port), saving its state into
    // the test folder when stopped.
    void StartSim(const QStringList& arguments, bool tcp = false) {
        statePath = dir.filePath("state.json");
        const QStringList where = tcp ? QStringList{"--tcp", "0"} : QStringList{"--pty"};
        sim.start(Program("km17sim"), arguments + where + QStringList{"--save-state", statePath});
        ASSERT_TRUE(sim.waitForStarted(5000));
        while (!sim.canReadLine())
            ASSERT_TRUE(sim.waitForReadyRead(5000)) << "km17sim printed no device";
        device = QString::fromLocal8Bit(sim.readLine()).trimmed();
        ASSERT_TRUE(device.startsWith(tcp ? "127.0.0.1:" : "/dev/")) << device.toStdString();
    }

    // Stops the simulator (it saves on SIGTERM) and returns what it remembers.
    QJsonObject StopSim() {
        sim.terminate();
        EXPECT_TRUE(sim.waitForFinished(5000));
        QFile file(statePath);
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    Outcome Ctl(const QStringList& arguments, int timeoutMs = 60000) {
        QProcess p;
        p.start(Program("km17ctl"), arguments);
        EXPECT_TRUE(p.waitForStarted(5000));
        if (!p.waitForFinished(timeoutMs)) {
            p.kill();
            p.waitForFinished(5000);
            ADD_FAILURE() << "km17ctl did not finish: " << arguments.join(' ').toStdString();
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    // A run on the simulator's port with a short time-out, in the test's program folder.
    Outcome OnPort(const QStringList& arguments) {
        return Ctl(QStringList{"--port", device, "--timeout", "1", "--retry", "2", "--folder", dir.path()} +
                   arguments);
    }

    Outcome Simulated(const QString& model, const QStringList& arguments) {
        return Ctl(QStringList{"--simulate", model, "--folder", dir.path()} + arguments);
    }

    QString ReadText(const QString& path) const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
    }

    void WriteText(const QString& path, const QString& text) const {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text.toLatin1());
    }

    QStringList Backups() const {
        return QDir(dir.filePath("backups")).entryList({"*.seq"}, QDir::Files, QDir::Name);
    }

    // The write commands the traffic log shows, such as "A1,W".
    QStringList WrittenCommands() const {
        QStringList out;
        static const QRegularExpression sent(QStringLiteral(" W : \\[STX\\]0001(\\w\\w,W)"));
        auto it = sent.globalMatch(ReadText(dir.filePath("SerialLog.log")));
        while (it.hasNext())
            out << it.next().captured(1);
        return out;
    }

    QTemporaryDir dir;
    QProcess sim;
    QString device;
    QString statePath;
};

} // namespace e2e
