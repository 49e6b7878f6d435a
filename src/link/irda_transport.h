// The IrDA stand-in: Linux has no IrDA stack, so the IrDA side of the link is a stream socket to
// a configured "host:port" (the simulator or a network infrared bridge). It raises the events of
// an IrDA control: 1020 when the connection is up, 1021 on a socket error.
#pragma once

#include "link/transport.h"

#include <QTcpSocket>

class IrdaSocketTransport : public Transport {
    Q_OBJECT
public:
    explicit IrdaSocketTransport(QObject* parent = nullptr);

    // Splits "host:port" (an IPv6 host in brackets); the port must be 1 to 65535. Returns why
    // the text cannot be used ("its port is not 1 to 65535"), or an empty text.
    static QString ParseEndpoint(const QString& hostPort, QString* host = nullptr, quint16* port = nullptr);
    // As ParseEndpoint, and the host must also be known to the resolver (a blocking look-up).
    static QString CheckEndpoint(const QString& hostPort);

    QString Endpoint() const { return endpoint_; }
    // Any endpoint makes IrDA the chosen path; one that cannot be used fails to open, so the
    // link never turns to the serial port instead.
    void setEndpoint(const QString& hostPort);
    bool Available() const override { return !endpoint_.isEmpty(); }

    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return wantOpen_; }
    qint64 BytesWaiting() const override { return socket_.bytesAvailable(); }
    int ModemStatus() const override { return 0; }
    void PollModemLines() override {}
    // Periodic service: reconnects a dropped connection about once a second.
    void Service() override;

protected:
    bool WriteBytes(const QByteArray& data) override;
    QByteArray ReadBytes() override { return socket_.readAll(); }

private:
    void Connect();

    QTcpSocket socket_;
    QString endpoint_;
    QString host_;
    quint16 port_ = 0;
    bool wantOpen_ = false;
    int serviceCalls_ = 0;
};
