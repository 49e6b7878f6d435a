// The link component: the transports it starts with, the properties that do more than pass a
// value to the engine, and the engine's events passed on under the component's own names.
#include "link/ktif.h"

#include "link/irda_transport.h"
#include "link/serial_transport.h"
#include "model/datetime.h"

#include <stdexcept>

uclKtif::uclKtif(QObject* parent)
    : LinkEvents(parent)
    , engine_(std::make_unique<ExchangeEngine>(*this))
    , ownRecord_(std::make_unique<clsInstrument>()) {
    engine_->Context().Instrument = ownRecord_.get();

    auto serial = std::make_unique<SerialPortTransport>();
    serial->setSettings(QStringLiteral("115200,n,8,1"));
    engine_->setTransport(std::move(serial));
    engine_->setTransport(std::make_unique<IrdaSocketTransport>());

    // Persisted defaults, applied to the serial port. Port number 4 is only reported: it names
    // no device until a port is chosen.
    SerialTransport()->setDTREnable(false);
    SerialTransport()->setRTSEnable(false);
    SerialTransport()->setSettings(QStringLiteral("9600,n,8,1"));
}

uclKtif::~uclKtif() {
    // The engine and its transports go before the record the parser writes into.
    engine_.reset();
}

qint16 uclKtif::Timeout() const {
    return static_cast<qint16>(engine_->TimeoutTicks() / 10);
}

void uclKtif::setTimeout(qint16 seconds) {
    engine_->setTimeoutTicks(seconds < 0 ? 0 : qint32(seconds) * 10);
}

void uclKtif::setPortOpen(bool open) {
    Transport* port = ActiveTransport();
    if (!open) {
        port->Close();
        return;
    }
    if (port->IsOpen()) return;
    if (!port->Open())
        AddLog(QStringLiteral("Port Open Error. %1 Date = %2").arg(port->LastError(), DateText()));
}

void uclKtif::setSettings(const QString& text) {
    if (!ActiveTransport()->setSettings(text))
        AddLog(QStringLiteral("Invalid Port Settings \"%1\". Date = %2").arg(text, DateText()));
}

qint32 uclKtif::FactCal(int index) const {
    if (index < 0 || index >= int(factCal_.size())) throw std::out_of_range("FactCal index out of range");
    return factCal_[index];
}

void uclKtif::setFactCal(int index, qint32 value) {
    if (index < 0 || index >= int(factCal_.size())) throw std::out_of_range("FactCal index out of range");
    factCal_[index] = value;
}

void uclKtif::setInstrument(clsInstrument* record) {
    engine_->Context().Instrument = record ? record : ownRecord_.get();
}

static bool StatusTextIsZero(const QString& text, int index) {
    return text.size() == 1 && index >= 0 && index <= 4 && index < text.size() &&
           text[index] == QLatin1Char('0');
}

bool uclKtif::ZeroStatus(int index) const {
    return StatusTextIsZero(engine_->Context().ZeroStatus, index);
}

bool uclKtif::SpanStatus(int index) const {
    return StatusTextIsZero(engine_->Context().SpanStatus, index);
}

bool uclKtif::DisConnect() {
    engine_->setTickCount(0);
    engine_->setStatus(LinkStatus::Idle);
    return false;
}
