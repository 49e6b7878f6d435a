// The serial transport on QSerialPort: IrCOMM ports, USB-infrared adapters and pseudo-terminals.
// Qt reports no modem line changes, so the link polls them on its engine tick; a device without
// modem lines (a pseudo-terminal, some adapters) counts as having both on while it is open.
// Qt reports no line errors either: the same poll reads the driver's error counters.
#pragma once

#include "link/line_errors.h"
#include "link/transport.h"

#include <QSerialPort>
#include <memory>

class SerialPortTransport : public Transport {
    Q_OBJECT
public:
    explicit SerialPortTransport(QObject* parent = nullptr);
    ~SerialPortTransport() override;

    // Port N is /dev/ttyUSB(N-1) unless a device path was set with setPortName.
    static QString DeviceForNumber(qint16 number);
    // The device that Open uses: a named path, or the device of a port number set explicitly.
    // Empty until one of them is chosen; the default port number names no device here.
    QString DeviceName() const;
    void setPortNumber(qint16 number) override;

    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return port_.isOpen(); }
    qint64 BytesWaiting() const override { return port_.bytesAvailable(); }
    int ModemStatus() const override;
    // Modem lines, then the line errors counted since the last poll.
    void PollModemLines() override;
    // Tests put a scripted counter source in place of the driver's.
    void setLineErrorSource(std::unique_ptr<LineErrorSource> source);

protected:
    bool WriteBytes(const QByteArray& data) override;
    QByteArray ReadBytes() override { return port_.readAll(); }
    void ApplySettings() override;
    void ApplyLines() override;

private:
    void OnError(QSerialPort::SerialPortError error);

    mutable QSerialPort port_;
    // Set while probing or driving lines a device may not have, so those refusals are no events.
    mutable bool quiet_ = false;
    mutable bool noModemLines_ = false;
    bool numberChosen_ = false;
    std::unique_ptr<LineErrorSource> errorSource_;
    DriverLineErrors* driverErrors_ = nullptr; // errorSource_ while it is the driver's
    LineErrorWatch errorWatch_;
};
