// In-process transport: a pipe with a signal for the bytes the link writes and a slot for the
// bytes delivered to it. Programs and tests wire it to an in-process simulator; it knows nothing
// of the simulator itself.
#pragma once

#include "link/transport.h"

class PipeTransport : public Transport {
    Q_OBJECT
public:
    explicit PipeTransport(TransportKind kind = TransportKind::Serial, QObject* parent = nullptr);

    bool Available() const override { return available_; }
    void setAvailable(bool available) { available_ = available; }
    // As a serial pipe the modem lines count as on once open; as an IrDA pipe opening raises 1020.
    bool Open() override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    qint64 BytesWaiting() const override { return inbox_.size(); }

signals:
    void written(QByteArray data);

public slots:
    // Bytes from the peer; raises the data event at once.
    void deliver(const QByteArray& data);

protected:
    bool WriteBytes(const QByteArray& data) override;
    QByteArray ReadBytes() override;

    bool open_ = false;
    bool available_ = true;
    QByteArray inbox_;
};
