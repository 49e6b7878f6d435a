// Serves a Simulator on a loopback TCP port: the stand-in for the IrDA socket link.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace km17sim {

class Simulator;

class TcpServer : public QObject {
    Q_OBJECT
public:
    TcpServer(Simulator& sim, QObject* parent = nullptr);
    ~TcpServer() override;

    // Listens on 127.0.0.1; port 0 picks a free one.
    bool listen(quint16 port, QString* error);
    void close();
    quint16 port() const;

private:
    void accept();

    Simulator& sim_;
    QTcpServer* server_;
    QPointer<QTcpSocket> client_;
};

} // namespace km17sim
