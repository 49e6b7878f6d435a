// IrDA stand-in over a TCP socket.
#include "link/irda_transport.h"

#include <QHostInfo>
#include <algorithm>

// Starts with port number 0. Each socket signal becomes a CommEvent code. On an error the number
// and text are stored before the event, so its handler can read them.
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

QString IrdaSocketTransport::ParseEndpoint(const QString& hostPort, QString* host, quint16* port) {
    // The last colon splits host from port, so "[::1]:502" gives host "::1" and port 502.
    // Unbracketed "::1:502" leaves a colon in the name and is rejected.
    const qsizetype colon = hostPort.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) return QStringLiteral("it is not HOST:PORT");
    QString name = hostPort.left(colon);
    const bool bracketed = name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']'));
    if (bracketed) name = name.mid(1, name.size() - 2);
    const bool blank = std::any_of(name.begin(), name.end(), [](QChar c) { return c.isSpace(); });
    if (name.isEmpty() || blank || (name.contains(QLatin1Char(':')) && !bracketed))
        return QStringLiteral("it names no host");
    const QString digits = hostPort.mid(colon + 1);
    // At most five digits keeps toUInt in range. "0", "70000" and "" all fall to the port message.
    const bool numeric =
        !digits.isEmpty() && digits.size() <= 5 &&
        std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    const uint number = numeric ? digits.toUInt() : 0;
    if (number == 0 || number > 65535) return QStringLiteral("its port is not 1 to 65535");
    if (host) *host = name;
    if (port) *port = static_cast<quint16>(number);
    return {};
}

QString IrdaSocketTransport::CheckEndpoint(const QString& hostPort) {
    QString host;
    const QString problem = ParseEndpoint(hostPort, &host);
    if (!problem.isEmpty()) return problem;
    // Resolves the name, blocking the caller until the look-up ends.
    if (QHostInfo::fromName(host).error() != QHostInfo::NoError) return QStringLiteral("its host is unknown");
    return {};
}

void IrdaSocketTransport::setEndpoint(const QString& hostPort) {
    // Host and port are cleared first, so an unusable text leaves port_ at 0. The reason is
    // discarded here and rebuilt by Open.
    endpoint_ = hostPort;
    host_.clear();
    port_ = 0;
    ParseEndpoint(hostPort, &host_, &port_);
}

bool IrdaSocketTransport::Open() {
    if (endpoint_.isEmpty()) {
        setLastError(QStringLiteral("no IrDA endpoint"));
        return false;
    }
    if (port_ == 0) {
        setLastError(QStringLiteral("IrDA endpoint \"%1\" cannot be used: %2")
                         .arg(endpoint_, ParseEndpoint(endpoint_)));
        return false;
    }
    // Success only means a connection was started. The IrdaConnect event reports it is up, and
    // Service keeps retrying meanwhile.
    wantOpen_ = true;
    serviceCalls_ = 0;
    Connect();
    return true;
}

void IrdaSocketTransport::Connect() {
    // Only an unconnected socket starts a connection, so a repeated call while one is being made
    // does nothing.
    if (socket_.state() == QAbstractSocket::UnconnectedState) socket_.connectToHost(host_, port_);
}

void IrdaSocketTransport::Close() {
    // Clearing wantOpen_ stops Service from reconnecting after the abort.
    wantOpen_ = false;
    socket_.abort();
}

bool IrdaSocketTransport::WriteBytes(const QByteArray& data) {
    if (socket_.state() != QAbstractSocket::ConnectedState) return false;
    // False unless the whole frame was accepted; flush pushes it to the socket without waiting.
    const bool queued = socket_.write(data) == data.size();
    socket_.flush();
    return queued;
}

void IrdaSocketTransport::Service() {
    if (!wantOpen_ || socket_.state() != QAbstractSocket::UnconnectedState) return;
    // The link calls this every tick before a connection; retry about once a second.
    if (++serviceCalls_ % 10 == 0) Connect();
}
