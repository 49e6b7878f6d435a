// Serial transport: maps the settings text to the port, polls modem lines and turns Qt's port
// errors into the link's event codes.
#include "link/serial_transport.h"

SerialPortTransport::SerialPortTransport(QObject* parent)
    : Transport(TransportKind::Serial, parent) {
    connect(&port_, &QSerialPort::readyRead, this, [this] { emit CommEvent(CommCode::Receive); });
    connect(&port_, &QSerialPort::errorOccurred, this, &SerialPortTransport::OnError);
    port_.setReadBufferSize(0);
    setLineErrorSource(std::make_unique<DriverLineErrors>());
}

void SerialPortTransport::setLineErrorSource(std::unique_ptr<LineErrorSource> source) {
    errorSource_ = std::move(source);
    driverErrors_ = dynamic_cast<DriverLineErrors*>(errorSource_.get());
    if (driverErrors_) driverErrors_->setHandle(port_.isOpen() ? int(port_.handle()) : -1);
    errorWatch_.Reset();
}

SerialPortTransport::~SerialPortTransport() {
    quiet_ = true;
    if (port_.isOpen()) port_.close();
}

QString SerialPortTransport::DeviceForNumber(qint16 number) {
    if (number < 1) return QString();
    return QStringLiteral("/dev/ttyUSB%1").arg(number - 1);
}

QString SerialPortTransport::DeviceName() const {
    if (!PortName().isEmpty()) return PortName();
    // The default number stands for whatever device happens to be there: never open it unasked.
    return numberChosen_ ? DeviceForNumber(PortNumber()) : QString();
}

void SerialPortTransport::setPortNumber(qint16 number) {
    // A number names the port again: forget an explicit device path.
    Transport::setPortNumber(number);
    setPortName(QString());
    numberChosen_ = true;
}

bool SerialPortTransport::Open() {
    if (port_.isOpen()) return true;
    const QString device = DeviceName();
    setAccessDenied(false);
    if (device.isEmpty()) {
        setLastError(numberChosen_ ? QStringLiteral("no port %1").arg(PortNumber())
                                   : QStringLiteral("no serial port chosen"));
        return false;
    }
    port_.setPortName(device);
    ApplySettings();
    quiet_ = true;
    const bool opened = port_.open(QIODevice::ReadWrite);
    quiet_ = false;
    if (!opened) {
        setAccessDenied(port_.error() == QSerialPort::PermissionError);
        setLastError(QStringLiteral("%1: %2").arg(device, port_.errorString()));
        port_.clearError();
        return false;
    }
    setLastError(QString());
    ApplyLines();
    // Probe the modem lines once; a device that has none counts as lines on.
    quiet_ = true;
    port_.clearError();
    port_.pinoutSignals();
    noModemLines_ = port_.error() != QSerialPort::NoError;
    port_.clearError();
    quiet_ = false;
    ResetModemPoll();
    if (driverErrors_) driverErrors_->setHandle(int(port_.handle()));
    errorWatch_.Reset();
    return true;
}

void SerialPortTransport::Close() {
    quiet_ = true;
    if (port_.isOpen()) port_.close();
    port_.clearError();
    quiet_ = false;
    ResetModemPoll();
    if (driverErrors_) driverErrors_->setHandle(-1);
}

bool SerialPortTransport::WriteBytes(const QByteArray& data) {
    if (!port_.isOpen()) return false;
    const bool queued = port_.write(data) == data.size();
    port_.flush(); // out now rather than on the next event-loop pass; never blocks
    return queued;
}

int SerialPortTransport::ModemStatus() const {
    if (!port_.isOpen()) return 0;
    if (noModemLines_) return ModemCts | ModemDsr;
    quiet_ = true;
    const QSerialPort::PinoutSignals pins = port_.pinoutSignals();
    const bool failed = port_.error() != QSerialPort::NoError;
    port_.clearError();
    quiet_ = false;
    if (failed) return ModemCts | ModemDsr;
    int status = 0;
    if (pins & QSerialPort::ClearToSendSignal) status |= ModemCts;
    if (pins & QSerialPort::DataSetReadySignal) status |= ModemDsr;
    return status;
}

void SerialPortTransport::PollModemLines() {
    Transport::PollModemLines();
    // A line change may have closed the port meanwhile.
    if (!port_.isOpen()) return;
    for (const int code : errorWatch_.Poll(errorSource_->Read()))
        emit CommEvent(code);
}

void SerialPortTransport::ApplySettings() {
    ParsedSettings s;
    if (!ParseSettings(Settings(), s)) return;
    quiet_ = true;
    port_.setBaudRate(s.Baud);
    port_.setParity(s.Parity == 'e'   ? QSerialPort::EvenParity
                    : s.Parity == 'o' ? QSerialPort::OddParity
                    : s.Parity == 'm' ? QSerialPort::MarkParity
                    : s.Parity == 's' ? QSerialPort::SpaceParity
                                      : QSerialPort::NoParity);
    port_.setDataBits(static_cast<QSerialPort::DataBits>(s.DataBits));
    port_.setStopBits(s.StopBits == 2     ? QSerialPort::TwoStop
                      : s.StopBits == 1.5 ? QSerialPort::OneAndHalfStop
                                          : QSerialPort::OneStop);
    // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both (RTS/CTS wins).
    const qint16 mode = Handshaking();
    port_.setFlowControl(mode >= 2   ? QSerialPort::HardwareControl
                         : mode == 1 ? QSerialPort::SoftwareControl
                                     : QSerialPort::NoFlowControl);
    port_.clearError();
    quiet_ = false;
}

void SerialPortTransport::ApplyLines() {
    if (!port_.isOpen()) return;
    // Lines a device does not have are refused; that is no error for the link.
    quiet_ = true;
    port_.setDataTerminalReady(DTREnable());
    if (port_.flowControl() != QSerialPort::HardwareControl) port_.setRequestToSend(RTSEnable());
    port_.clearError();
    quiet_ = false;
}

void SerialPortTransport::OnError(QSerialPort::SerialPortError error) {
    if (quiet_ || error == QSerialPort::NoError) return;
    switch (error) {
    case QSerialPort::ResourceError:
    case QSerialPort::ReadError:
        // The device went away (unplugged, or the far end of a pseudo-terminal closed); a port
        // that cannot be read would report the same error on every pass. Close it, and the
        // poll reports both lines dropped.
        setLastError(port_.errorString());
        quiet_ = true;
        port_.close();
        port_.clearError();
        quiet_ = false;
        PollModemLines();
        break;
    case QSerialPort::WriteError:
        port_.clearError();
        emit CommEvent(CommCode::TxFull);
        break;
    default:
        port_.clearError();
        break;
    }
}
