// Framing of the instrument's replies and parsing of the host's frames.
#include "sim/frame.h"

namespace km17sim {

namespace {
// A host frame that never reaches its ETX is noise; keep the buffer bounded.
constexpr int kMaxFrame = 1024;
} // namespace

// Worked example: a byte sum of 0x1C3 leaves 0xC3 after mod 256, and 256 - 0xC3 = 0x3D gives "3D".
// A sum that is a multiple of 256 gives 256, which the outer modulo turns into "00".
QByteArray checkChars(const QByteArray& stxToEtx) {
    unsigned sum = 0;
    for (char c : stxToEtx)
        sum += static_cast<unsigned char>(c);
    const unsigned check = (256 - sum % 256) % 256;
    return QByteArray::number(check, 16).toUpper().rightJustified(2, '0');
}

QByteArray buildFrame(const QByteArray& body, char terminator) {
    QByteArray frame;
    // 9 covers the STX, the four address characters, the ETX, two check characters and the
    // terminator.
    frame.reserve(body.size() + 9);
    frame += ctl::STX;
    frame += kAddress;
    frame += body;
    frame += ctl::ETX;
    // The check covers STX through ETX only, so it is computed before the terminator is appended.
    frame += checkChars(frame);
    frame += terminator;
    return frame;
}

QByteArray replyFrame(const QByteArray& key, char status, const QByteArray& fields, char terminator) {
    QByteArray body = key;
    body += status;
    body += fields;
    return buildFrame(body, terminator);
}

QByteArray spoilCheck(const QByteArray& frame) {
    // The check characters sit just before the terminator, at size - 3 and size - 2. A frame
    // shorter than 4 bytes is returned unchanged.
    if (frame.size() < 4) return frame;
    QByteArray out = frame;
    const int at = out.size() - 3;
    const int good = out.mid(at, 2).toInt(nullptr, 16);
    // Adding 0x5A mod 256 always gives a value different from the original, so the check never
    // matches. For example, "3D" becomes "97".
    out.replace(at, 2, QByteArray::number((good + 0x5A) % 256, 16).toUpper().rightJustified(2, '0'));
    return out;
}

void FrameReader::feed(const QByteArray& bytes) {
    buffer_ += bytes;
}

// Each pass drops the noise before the first STX. The loop ends only with a frame or when more
// bytes are needed.
std::optional<HostFrame> FrameReader::next() {
    for (;;) {
        const int stx = buffer_.indexOf(ctl::STX);
        if (stx < 0) {
            skipped_ += buffer_.size();
            buffer_.clear();
            return std::nullopt;
        }
        if (stx > 0) {
            skipped_ += stx;
            buffer_.remove(0, stx);
        }
        const int etx = buffer_.indexOf(ctl::ETX);
        const int restart = buffer_.indexOf(ctl::STX, 1);
        // The search starts at index 1 because index 0 is the current frame's STX.
        if (restart > 0 && (etx < 0 || restart < etx)) {
            // The host started over before finishing this frame.
            skipped_ += restart;
            buffer_.remove(0, restart);
            continue;
        }
        if (etx < 0) {
            // Only a frame still waiting for its ETX can grow past kMaxFrame. It is then dropped
            // whole and counted as skipped.
            if (buffer_.size() > kMaxFrame) {
                skipped_ += buffer_.size();
                buffer_.clear();
            }
            return std::nullopt;
        }
        // The frame is complete only once the two check characters and the terminator after the
        // ETX have arrived.
        if (buffer_.size() < etx + 4) return std::nullopt; // check characters and terminator

        HostFrame frame;
        const QByteArray head = buffer_.left(etx + 1);
        const QByteArray check = buffer_.mid(etx + 1, 2);
        frame.terminator = buffer_.at(etx + 3);
        // The frame leaves the buffer before it is classified, so a bad frame is reported once and
        // never parsed again.
        buffer_.remove(0, etx + 4);

        if (frame.terminator != ctl::EOT && frame.terminator != ctl::ETB) {
            frame.kind = HostFrame::Kind::Malformed;
            return frame;
        }
        // The tests run in order: terminator, then check characters, then length, then address.
        if (check != checkChars(head)) {
            frame.kind = HostFrame::Kind::BadCheck;
            return frame;
        }
        // The head must hold at least the STX, four address characters and the ETX; the body may
        // be empty.
        if (head.size() < 6) {
            frame.kind = HostFrame::Kind::Malformed;
            return frame;
        }
        if (head.mid(1, 4) != kAddress) {
            frame.kind = HostFrame::Kind::OtherAddress;
            return frame;
        }
        // The body runs from index 5 and stops short of the ETX.
        frame.body = head.mid(5, head.size() - 6);
        // A body starting with ACK or NAK must end with ETB, and any other body with EOT; a
        // mismatch is Malformed.
        const bool request =
            !frame.body.isEmpty() && (frame.body[0] == ctl::ACK || frame.body[0] == ctl::NAK);
        if (request)
            frame.kind =
                frame.terminator == ctl::ETB ? HostFrame::Kind::BlockRequest : HostFrame::Kind::Malformed;
        else
            frame.kind = frame.terminator == ctl::EOT ? HostFrame::Kind::Command : HostFrame::Kind::Malformed;
        return frame;
    }
}

} // namespace km17sim
