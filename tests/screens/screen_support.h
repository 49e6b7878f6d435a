// Helpers for the screen tests: recorded message boxes, and a calibration screen opened on a link
// wired to an in-process simulator whose live readings the test drives itself.
#pragma once

#include "link/sim_link.h"
#include "model/messages.h"
#include "screens/calibration_screen.h"

#include <QColor>
#include <QTableWidget>
#include <memory>
#include <vector>

struct ShownMessage {
    QString text;
    QString title;
};

class RecordedMessages : public MessageInterface {
public:
    RecordedMessages() { SetMessages(this); }
    ~RecordedMessages() override { SetMessages(nullptr); }
    MsgResult Message(const QString& text, const QString& title, MsgButtons buttons, MsgIcon) override {
        shown.push_back({text, title});
        return buttons == MsgButtons::Ok ? MsgResult::Ok : MsgResult::Yes;
    }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
    std::vector<ShownMessage> shown;
};

struct InfoEntry {
    QString text;
    QColor colour;
};

class CalibrationFixture : public SimLink {
protected:
    // Opens the screen on a simulated instrument; prepare adjusts the instrument first.
    void Open(const QString& model, const QString& gas = {},
              const std::function<void(km17sim::Simulator&)>& prepare = {}) {
        Start(model, TransportKind::Serial, gas);
        if (prepare) prepare(*sim);
        // Readings come only when the test asks for one.
        link.setPollInterval(3600 * 1000);
        // The main window has read the instrument before it offers calibration.
        link.setInstrument(&main);
        ASSERT_TRUE(link.GetInstrument(&main));
        main.setCommFlags(-1);
        screen = std::make_unique<frmCalibration>(link, main);
        QObject::connect(&link, &uclKtif::Densty, screen.get(), &frmCalibration::Refresh_InstMoment);
        QObject::connect(screen.get(), &frmCalibration::Info, screen.get(),
                         [this](const QString& text, const QColor& colour) {
                             infos.push_back({text, colour});
                         });
        screen->FirstActivation();
        sim->clearCounters();
    }

    // One live-reading poll, answered.
    void Reading() {
        link.DenstyTick();
        link.WaitWhileStatus(LinkStatus::WaitRead);
    }

    QString Cell(int column) const {
        const auto* cell = screen->Grid()->item(0, column);
        return cell ? cell->text() : QString();
    }
    bool SelectChecked() const {
        return screen->Grid()->item(0, frmCalibration::ColSelect)->checkState() == Qt::Checked;
    }

    RecordedMessages messages;
    clsInstrument main;
    std::vector<InfoEntry> infos;
    std::unique_ptr<frmCalibration> screen;
};
