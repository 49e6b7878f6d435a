// In-process pipe transport.
#include "link/pipe_transport.h"

PipeTransport::PipeTransport(TransportKind kind, QObject* parent)
    : Transport(kind, parent) {}

bool PipeTransport::Open() {
    // A second Open changes nothing: the poll reset and the IrDA connect event happen only when a
    // closed pipe opens.
    if (open_) return true;
    open_ = true;
    ResetModemPoll();
    if (Kind() == TransportKind::Irda) emit CommEvent(CommCode::IrdaConnect);
    return true;
}

void PipeTransport::Close() {
    open_ = false;
    // Unread bytes are dropped on close.
    inbox_.clear();
    ResetModemPoll();
}

bool PipeTransport::WriteBytes(const QByteArray& data) {
    if (!open_) return false;
    emit written(data);
    return true;
}

QByteArray PipeTransport::ReadBytes() {
    QByteArray out;
    // Swapping hands over every queued byte and leaves the inbox empty.
    out.swap(inbox_);
    return out;
}

void PipeTransport::deliver(const QByteArray& data) {
    // Nothing queues while closed.
    if (!open_ || data.isEmpty()) return;
    inbox_ += data;
    emit CommEvent(CommCode::Receive);
}
