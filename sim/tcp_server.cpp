// One host at a time, as over an infrared link: a new connection replaces the old one.
#include "sim/tcp_server.h"

#include "sim/simulator.h"

#include <QTcpServer>
#include <QTcpSocket>

namespace km17sim {

TcpServer::TcpServer(Simulator& sim, QObject* parent)
    : QObject(parent)
    , sim_(sim)
    , server_(new QTcpServer(this)) {
    connect(server_, &QTcpServer::newConnection, this, &TcpServer::accept);
    connect(&sim_, &Simulator::transmit, this, [this](const QByteArray& bytes) {
        // Out now, not on the next pass of the event loop: the simulator has timed this piece.
        if (client_ && client_->write(bytes) > 0) client_->flush();
    });
}

TcpServer::~TcpServer() {
    close();
}

bool TcpServer::listen(quint16 port, QString* error) {
    if (server_->listen(QHostAddress::LocalHost, port)) return true;
    if (error) *error = server_->errorString();
    return false;
}

void TcpServer::close() {
    if (client_) {
        // The last reply goes out before the line drops.
        client_->flush();
        if (client_->bytesToWrite() > 0) client_->waitForBytesWritten(1000);
        client_->disconnect(this);
        client_->abort();
        client_->deleteLater();
    }
    server_->close();
}

quint16 TcpServer::port() const {
    return server_->serverPort();
}

void TcpServer::accept() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (client_) {
            client_->disconnect(this);
            client_->abort();
            client_->deleteLater();
        }
        client_ = socket;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // A new link starts with no half-received frame and no dump in progress.
        sim_.lineReset();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { sim_.receive(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
}

} // namespace km17sim
