// Shared parts of every transport: the logged byte stream, the stored line settings, the
// settings text, modem line change detection and the image-file writes of binary dumps.
#include "link/transport.h"

#include "link/framing.h"
#include "link/traffic_log.h"

#include <QFile>
#include <QStringList>

Transport::Transport(TransportKind kind, QObject* parent)
    : QObject(parent)
    , kind_(kind) {}

bool Transport::Send(const QByteArray& data) {
    bool written = false;
    if (kind_ == TransportKind::Irda) {
        // The IrDA control must not hold back a reply to this frame as a binary arrival.
        const qint32 saved = receiveLength_;
        receiveLength_ = 0;
        written = WriteBytes(data);
        receiveLength_ = saved;
    } else {
        written = WriteBytes(data);
    }
    if (log_) log_->AddLog(QStringLiteral("W : ") + TrafficLog::RenderControls(QString::fromLatin1(data)));
    return written;
}

QByteArray Transport::Receive() {
    const QByteArray data = ReadBytes();
    if (!log_ || data.isEmpty()) return data;
    // A line per reply block, as the blocks are cut; a piece without its end is logged as it
    // stands, so bytes that never complete a block are on record too.
    QString rest = QString::fromLatin1(data);
    while (!rest.isEmpty()) {
        QString piece = Framing::CutBlock(rest);
        if (piece.isEmpty()) piece.swap(rest);
        log_->AddLog(QStringLiteral("R : ") + TrafficLog::RenderControls(piece));
    }
    return data;
}

bool Transport::ParseSettings(const QString& text, ParsedSettings& out) {
    const QStringList parts = text.split(QLatin1Char(','));
    if (parts.size() != 4) return false;
    bool ok = false;
    ParsedSettings parsed;
    parsed.Baud = parts[0].trimmed().toInt(&ok);
    if (!ok || parsed.Baud <= 0) return false;
    const QString parity = parts[1].trimmed().toLower();
    if (parity.size() != 1 || !QStringLiteral("neoms").contains(parity)) return false;
    parsed.Parity = parity[0].toLatin1();
    parsed.DataBits = parts[2].trimmed().toInt(&ok);
    if (!ok || parsed.DataBits < 5 || parsed.DataBits > 8) return false;
    const QString stop = parts[3].trimmed();
    if (stop == QLatin1String("1"))
        parsed.StopBits = 1;
    else if (stop == QLatin1String("1.5"))
        parsed.StopBits = 1.5;
    else if (stop == QLatin1String("2"))
        parsed.StopBits = 2;
    else
        return false;
    out = parsed;
    return true;
}

bool Transport::setSettings(const QString& text) {
    ParsedSettings parsed;
    if (!ParseSettings(text, parsed)) return false;
    settings_ = text;
    ApplySettings();
    return true;
}

void Transport::setDTREnable(bool on) {
    dtr_ = on;
    ApplyLines();
}

void Transport::setRTSEnable(bool on) {
    rts_ = on;
    ApplyLines();
}

void Transport::setHandshaking(qint16 mode) {
    handshaking_ = mode;
    ApplySettings();
}

void Transport::PollModemLines() {
    if (kind_ == TransportKind::Irda) return;
    const int now = ModemStatus() & (ModemCts | ModemDsr);
    const int changed = now ^ lastModem_;
    lastModem_ = now;
    // One event per change: the link reads both lines from the status anyway.
    if (changed & ModemCts)
        emit CommEvent(CommCode::CtsChange);
    else if (changed & ModemDsr)
        emit CommEvent(CommCode::DsrChange);
}

bool Transport::WriteAt(const QString& path, qint64 offset, const QByteArray& data) {
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite)) return false;
    if (!file.seek(offset)) return false;
    return file.write(data) == data.size();
}

bool Transport::FillBlank(const QString& path, qint32 size) {
    if (size < 0) return false;
    return WriteAt(path, 0, QByteArray(size, char(0xFF)));
}

bool Transport::CreateBlankImage(qint32 size) {
    return !imageFile_.isEmpty() && FillBlank(imageFile_, size);
}

bool Transport::StoreImageBlock(qint64 offset, const QByteArray& data) {
    return !imageFile_.isEmpty() && WriteAt(imageFile_, offset, data);
}
