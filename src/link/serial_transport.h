// The serial transport on QSerialPort: IrCOMM ports, USB-infrared adapters and pseudo-terminals.
// Qt reports no modem line changes, so the link polls them on its engine tick; a device without
// modem lines (a pseudo-terminal, some adapters) counts as having both on while it is open.
#pragma once

#include "link/transport.h"

#include <QSerialPort>

class SerialPortTransport : public Transport {
    Q_OBJECT
public:
    explicit SerialPortTransport(QObject* parent = nullptr);
    ~SerialPortTransport() override;

    // Port N is /dev/ttyUSB(N-1) unless a device path was set with setPortName.
    static QString DeviceForNumber(qint16 number);
    QString DeviceName() const;
    void setPortNumber(qint16 number) override;

    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return port_.isOpen(); }
    bool Write(const QByteArray& data) override;
    QByteArray ReadAll() override { return port_.readAll(); }
    qint64 BytesWaiting() const override { return port_.bytesAvailable(); }
    int ModemStatus() const override;

protected:
    void ApplySettings() override;
    void ApplyLines() override;

private:
    void OnError(QSerialPort::SerialPortError error);

    mutable QSerialPort port_;
    // Set while probing or driving lines a device may not have, so those refusals are no events.
    mutable bool quiet_ = false;
    mutable bool noModemLines_ = false;
};
