// A session over a link wired to an in-process simulator, connected, with a fast engine clock,
// and a temporary program folder for backups, notes and the settings record.
#pragma once

#include "link/ktif.h"
#include "link/pipe_transport.h"
#include "link/qt_print.h"
#include "model/instrument.h"
#include "records/config.h"
#include "session/session.h"
#include "sim/simulator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class SessionTest : public ::testing::Test {
public:
    // Timeout 1 s (10 ticks of 1 ms) and 2 retries: an unanswered command fails quickly.
    void Start(const QString& model, const QString& gas = {}) {
        ASSERT_TRUE(dir.isValid());
        sim = std::make_unique<km17sim::Simulator>(model, gas);
        link = std::make_unique<uclKtif>();
        link->setLogFolder(dir.path());
        link->setTickInterval(1);
        s = std::make_unique<session::Session>(*link, dir.path());
        session::LinkRequest request;
        request.kind = session::PortKind::InProcess;
        request.retry = 2;
        request.timeout = 1;
        request.target = QStringLiteral("the simulator");
        request.prepare = [this](uclKtif& l) {
            auto pipe = std::make_unique<PipeTransport>(TransportKind::Serial);
            QObject::connect(pipe.get(), &PipeTransport::written, sim.get(), &km17sim::Simulator::receive);
            QObject::connect(sim.get(), &km17sim::Simulator::transmit, pipe.get(), &PipeTransport::deliver);
            l.setTransport(std::move(pipe));
        };
        ASSERT_TRUE(s->Configure(request, settings).outcome.Ok());
        ASSERT_TRUE(s->Open().Ok());
        ASSERT_TRUE(s->WaitConnected().Ok());
        sim->clearCounters();
    }

    // Commands the simulator received that start with prefix.
    QStringList Received(const QString& prefix) const {
        QStringList out;
        for (const QString& c : sim->commands())
            if (c.startsWith(prefix)) out << c;
        return out;
    }
    // Write commands (",W,"), the settings a write changes.
    int Writes() const {
        int n = 0;
        for (const QString& c : sim->commands())
            if (c.mid(2, 3) == QLatin1String(",W,")) ++n;
        return n;
    }

    QStringList Backups() const { return QDir(dir.filePath("backups")).entryList(QDir::Files); }

    static QString ReadText(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir dir;
    AppSettings settings;
    std::unique_ptr<km17sim::Simulator> sim;
    std::unique_ptr<uclKtif> link;
    std::unique_ptr<session::Session> s;
};
