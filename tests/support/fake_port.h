// A scriptable port for tests of the link and its transports: feed received bytes, capture
// writes, inject line errors and modem changes, stall delivery, refuse to open.
#pragma once

#include "link/pipe_transport.h"

#include <QList>

class FakePort : public PipeTransport {
    Q_OBJECT
public:
    explicit FakePort(TransportKind kind = TransportKind::Serial, QObject* parent = nullptr);

    // Every write of the link, in order.
    const QList<QByteArray>& Writes() const { return writes_; }
    QByteArray LastWrite() const { return writes_.isEmpty() ? QByteArray() : writes_.last(); }
    void ClearWrites() { writes_.clear(); }

    // Received bytes; while stalled they are held back until the stall ends.
    void Feed(const QByteArray& data);
    void Feed(const QString& text) { Feed(text.toLatin1()); }
    void setStalled(bool stalled);

    // Raises any event code (line errors 1001..1011, 1020, 1021, ...).
    void Inject(int code, qint16 errorNumber = 0);

    // Modem lines reported while open (CTS 0x10, DSR 0x20); both on by default.
    void setModemLines(int bits) { lines_ = bits; }
    int ModemStatus() const override { return IsOpen() ? lines_ : 0; }

    // A non-empty reason makes Open fail with it; accessDenied as for a device of another group.
    void setOpenFailure(const QString& reason, bool accessDenied = false) {
        openFailure_ = reason;
        openDenied_ = accessDenied;
    }
    bool Open() override;

private:
    QList<QByteArray> writes_;
    QByteArray held_;
    bool stalled_ = false;
    int lines_ = ModemCts | ModemDsr;
    QString openFailure_;
    bool openDenied_ = false;
};
