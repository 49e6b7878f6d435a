// The main window's port, the link's events, and the progress window.
#include "app/main_window.h"
#include "app/main_window_internal.h"

#include "app/progress_window.h"
#include "link/port_access.h"
#include "model/messages.h"
#include "model/text_table.h"
#include "records/config.h"
#include "screens/calibration_screen.h"

#include <QLabel>

// ---- Port ----

void frmMain::DetectAndOpenPort() {
    // The port is closed before the new request is built, so a failed setup leaves no earlier port
    // open.
    uclKT2100.setPortOpen(false);
    session::LinkRequest request;
    QList<session::PortEntry> ports;
    // The first setting that is present decides the kind of link: an in-process link, then an IrDA
    // endpoint, then a named port, and otherwise a search for an adapter.
    if (options_.prepareLink) {
        request.kind = session::PortKind::InProcess;
        request.prepare = options_.prepareLink;
    } else if (!options_.irdaEndpoint.isEmpty()) {
        request.kind = session::PortKind::Irda;
        request.irda = options_.irdaEndpoint;
    } else if (!options_.portName.isEmpty()) {
        request.kind = session::PortKind::Named;
        request.port = options_.portName;
    } else {
        request.kind = session::PortKind::Adapter;
        // The ports are enumerated once here. The enumerate callback hands out this same local
        // list, which is still alive for both Configure calls below.
        if (options_.enumeratePorts) ports = options_.enumeratePorts();
        request.enumerate = [&ports] { return ports; };
        request.chooseAdapter = [this](const QStringList& adapters) {
            // The chooser is handed the remembered selection index and any chooser from the
            // options, so adapter selection can happen without a dialog.
            return ChooseAdapterPort(adapters, portSelectionIndex_, options_.choosePort);
        };
    }
    session::LinkPlan plan = session_->Configure(request, config_.settings);
    // The fallback runs only when an adapter search failed and the plan reports no usage. Any
    // other failure goes straight to the general report below.
    if (!plan.outcome.Ok() && request.kind == session::PortKind::Adapter && !plan.usage) {
        // No adapter: said plainly, with any serial port of the system to choose instead.
        AddInfo(LoadText(5286), Red);
        SetLamp(0, Lamp::Error);
        // The choice is 1-based and 0 means none: with available {A, B}, a choice of 2 retries
        // with B. There is no choice when the list is empty or no chooser is set.
        const int chosen =
            plan.available.isEmpty() || !options_.choosePort ? 0 : options_.choosePort(plan.available);
        if (chosen < 1 || chosen > plan.available.size()) {
            // The port an earlier run chose may be another device by now.
            config_.settings.irCommPort = 0;
            uclKT2100.setPortName(QString());
            uclKT2100.setSerialComm(false);
            return;
        }
        request.kind = session::PortKind::Named;
        // The retry goes through Configure again as a named port, and its plan replaces the failed
        // one.
        request.port = plan.available.at(chosen - 1);
        plan = session_->Configure(request, config_.settings);
    }
    if (!plan.outcome.Ok()) {
        AddInfo(plan.outcome.message, Red);
        SetLamp(0, Lamp::Error);
        return;
    }
    // Only named and adapter ports store a port number in the settings; IrDA and in-process links
    // leave the stored number alone.
    if (request.kind == session::PortKind::Named || request.kind == session::PortKind::Adapter)
        config_.settings.irCommPort = PortNumber(plan.target);
    const session::Outcome opened = session_->Open();
    if (!opened.Ok()) {
        const Transport* port = uclKT2100.ActiveTransport();
        // If the active transport reports that access was denied, a dedicated message is logged
        // instead of the generic one.
        if (port && port->AccessDenied()) {
            // Without this the user sees only lamps that never light; say how to get access.
            const QString group = DeviceGroup(port->PortName());
            // The second text, naming the device's group, is added only when a group is known for
            // the port; otherwise it is an empty string.
            AddInfo(LoadText(9401, port->PortName(), group.isEmpty() ? QString() : LoadText(9402, group)),
                    Red);
        } else {
            AddInfo(opened.message, Red);
        }
        SetLamp(0, Lamp::Error);
    }
}

// ---- Link events ----

void frmMain::OnConnect() {
    // The signal is ignored unless the link also reports itself connected, so the lamps never show
    // a connection the link does not have.
    if (!uclKT2100.Connected()) return;
    AddInfo(LoadText(5432), ConnectBlue);
    SetLamp(0, Lamp::On);
    SetLamp(1, Lamp::On);
    RefreshCommandStates();
}

void frmMain::OnDisconnect() {
    // Lamp 0 stays lit because the port is still open. Lamp 1 goes out, and the lamps and captions
    // at indexes 2 and 3 are hidden, not just cleared.
    SetLamp(0, Lamp::On);
    SetLamp(1, Lamp::Off);
    RefreshCommandStates();
    for (int i = 2; i < 4; ++i) {
        shpStatus_[i]->hide();
        lblStatus_[i]->hide();
    }
}

void frmMain::OnDensty(float value) {
    // The newest reading and a flag that one has arrived are kept for later readers; an open
    // calibration screen gets the value at once.
    latestReading_ = value;
    readingArrived_ = true;
    if (calibration_) calibration_->Refresh_InstMoment(value);
}

void frmMain::OnConnectRetry(qint16 count) {
    AddInfo(LoadText(5412, count), Green);
}

void frmMain::OnLinkMessage(const QString& text) {
    AddInfo(text, LinkBlue);
}

void frmMain::OnDumpMessage(const QString& text) {
    if (progress_) progress_->setMessage(text);
}

void frmMain::OnIrDAError(qint16 code) {
    // Only these two error codes are handled; any other code returns without logging anything.
    if (code != 10060 && code != 10048) return;
    AddInfo(LoadText(5371), Red);
    SetLamp(0, Lamp::Error);
    SetLamp(1, Lamp::Off);
    Messages().Message(LoadText(5371), LoadText(5372), MsgButtons::Ok, MsgIcon::Critical);
}

void frmMain::OnAlarmTest(qint16 code) {
    // A test request is dropped unless the link is connected and the central widget is enabled.
    if (!uclKT2100.Connected() || !centralWidget()->isEnabled()) return;
    SetBusy(true);
    const session::Outcome outcome = session_->AlarmTest(code);
    if (!outcome.Ok()) AddInfo(outcome.message, Red);
    SetBusy(false);
}

// ---- Progress window ----

void frmMain::ShowProgress(const QString& caption, const QString& message, bool cancellable) {
    // Only one progress window exists at a time: any earlier one is closed before the new one is
    // made.
    CloseProgress();
    progress_ = new frmUpload(::OperationState(), &uclKT2100, this);
    // Closing frees the window, so CloseProgress only closes it and forgets the pointer.
    progress_->setAttribute(Qt::WA_DeleteOnClose);
    if (!message.isEmpty()) progress_->setMessage(message);
    progress_->setWindowTitle(caption);
    progress_->setCancellable(cancellable);
    progress_->show();
}

frmUpload* frmMain::ProgressWindow() const {
    return progress_.data();
}

void frmMain::CloseProgress() {
    if (progress_) progress_->close();
    // The pointer is cleared even when no window was open, so later checks of progress_ see none.
    progress_ = nullptr;
}
