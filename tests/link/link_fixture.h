// A link on a fake port with the engine timer off and a scripted parse step, so tests drive
// ticks and arrivals by hand.
#pragma once

#include "link/ktif.h"
#include "qt_print.h"
#include "support/fake_port.h"
#include "support/link_probe.h"

#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        link.setTimerEnabled(false);
        link.setLogFolder(dir.path());
        auto fake = std::make_unique<FakePort>(kind);
        port = fake.get();
        link.setTransport(std::move(fake));
        LinkProbe::Engine(link).Parse = [this](QString& block, ParseContext& context, ParserHost& host) {
            parsed.append(block);
            return accept(block, context, host);
        };
        link.setPortOpen(true);
    }

    // Puts the link into its connected state with nothing outstanding.
    void Connect() {
        port->PollModemLines(); // the lines came up long ago
        LinkProbe::Engine(link).setMode(LinkMode::Connected);
        link.setStatus(LinkStatus::Done);
    }

    // An operation's send: state first, then the frame.
    void Send(const QString& command, int status) {
        link.setStatus(status);
        link.DataSend(uclKtif::BuildFrame(command, Ctl::EOT), true);
    }

    void Ticks(int n) {
        for (int i = 0; i < n; ++i)
            link.EngineTick();
    }

    // A reply block as the instrument frames it.
    static QString Reply(const QString& body, QChar terminator = Ctl::EOT) {
        return uclKtif::BuildFrame(body, terminator);
    }

    static QByteArray Frame(const QString& text, QChar terminator = Ctl::EOT) {
        return uclKtif::BuildFrame(text, terminator).toLatin1();
    }

    QString LogText() const {
        QFile file(link.Log().FilePath());
        if (!file.open(QIODevice::ReadOnly)) return QString();
        return QString::fromUtf8(file.readAll());
    }

    TransportKind kind = TransportKind::Serial;
    QTemporaryDir dir;
    uclKtif link;
    FakePort* port = nullptr;
    QStringList parsed;
    std::function<bool(QString&, ParseContext&, ParserHost&)> accept = [](QString&, ParseContext&,
                                                                          ParserHost&) { return true; };
};
