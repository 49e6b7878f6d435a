// Scriptable port for tests.
#include "support/fake_port.h"

FakePort::FakePort(TransportKind kind, QObject* parent)
    : PipeTransport(kind, parent) {
    // Records every write the transport reports, in order, for Writes and LastWrite.
    connect(this, &PipeTransport::written, this, [this](const QByteArray& data) { writes_.append(data); });
}

void FakePort::Feed(const QByteArray& data) {
    if (stalled_)
        held_ += data;
    else
        deliver(data);
}

void FakePort::setStalled(bool stalled) {
    stalled_ = stalled;
    if (!stalled_ && !held_.isEmpty()) {
        QByteArray data;
        // Swapping leaves held_ empty before the bytes are delivered, so they go out only once.
        data.swap(held_);
        deliver(data);
    }
}

void FakePort::Inject(int code, qint16 errorNumber) {
    // The error number is set before the event is raised, so handlers of CommEvent can read it.
    setErrorNumber(errorNumber);
    emit CommEvent(code);
}

bool FakePort::Open() {
    // The access-denied flag is set on every open, whether it succeeds or not.
    setAccessDenied(openDenied_);
    if (!openFailure_.isEmpty()) {
        setLastError(openFailure_);
        return false;
    }
    return PipeTransport::Open();
}
