// IrDA stand-in over a TCP socket.
#include "link/irda_transport.h"

IrdaSocketTransport::IrdaSocketTransport(QObject* parent)
    : Transport(TransportKind::Irda, parent) {
    setPortNumber(0);
    connect(&socket_, &QTcpSocket::connected, this, [this] { emit CommEvent(CommCode::IrdaConnect); });
    connect(&socket_, &QTcpSocket::readyRead, this, [this] { emit CommEvent(CommCode::Receive); });
    connect(&socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        setErrorNumber(static_cast<qint16>(error));
        setLastError(socket_.errorString());
        emit CommEvent(CommCode::IrdaSocketError);
    });
}

void IrdaSocketTransport::setEndpoint(const QString& hostPort) {
    endpoint_ = hostPort;
    host_.clear();
    port_ = 0;
    const int colon = hostPort.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return;
    bool ok = false;
    const uint port = hostPort.mid(colon + 1).toUInt(&ok);
    if (!ok || port == 0 || port > 65535) return;
    host_ = hostPort.left(colon);
    port_ = static_cast<quint16>(port);
}

bool IrdaSocketTransport::Open() {
    if (!Available()) {
        setLastError(QStringLiteral("no IrDA endpoint"));
        return false;
    }
    wantOpen_ = true;
    serviceCalls_ = 0;
    Connect();
    return true;
}

void IrdaSocketTransport::Connect() {
    if (socket_.state() == QAbstractSocket::UnconnectedState) socket_.connectToHost(host_, port_);
}

void IrdaSocketTransport::Close() {
    wantOpen_ = false;
    socket_.abort();
}

bool IrdaSocketTransport::Write(const QByteArray& data) {
    if (socket_.state() != QAbstractSocket::ConnectedState) return false;
    const bool queued = socket_.write(data) == data.size();
    socket_.flush();
    return queued;
}

void IrdaSocketTransport::Service() {
    if (!wantOpen_ || socket_.state() != QAbstractSocket::UnconnectedState) return;
    // The link calls this every tick before a connection; retry about once a second.
    if (++serviceCalls_ % 10 == 0) Connect();
}
