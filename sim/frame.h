// The instrument's side of the line framing: check characters, reply frames and the reader that
// cuts host frames out of the received byte stream. Written from the protocol description alone.
#pragma once

#include <QByteArray>
#include <optional>

namespace km17sim {

namespace ctl {
inline constexpr char STX = 0x02;
inline constexpr char ETX = 0x03;
inline constexpr char EOT = 0x04;
inline constexpr char ACK = 0x06;
inline constexpr char NAK = 0x15;
inline constexpr char ETB = 0x17;
inline constexpr char SUB = 0x1A;
} // namespace ctl

inline constexpr char kAddress[] = "0001";

// Two upper-case hex digits of (256 - S mod 256) mod 256, S the byte sum from STX to ETX inclusive.
QByteArray checkChars(const QByteArray& stxToEtx);

// STX, address, body, ETX, check characters, terminator.
QByteArray buildFrame(const QByteArray& body, char terminator = ctl::EOT);

// A reply: the command key ("XP,R,"), the status character, the fields joined by commas.
QByteArray replyFrame(const QByteArray& key, char status, const QByteArray& fields = {},
                      char terminator = ctl::EOT);

// Replaces the check characters of a complete frame by wrong ones.
QByteArray spoilCheck(const QByteArray& frame);

struct HostFrame {
    enum class Kind {
        Command,      // a command line ended with EOT
        BlockRequest, // ACK or NAK block request ended with ETB
        BadCheck,     // check characters do not match
        Malformed,    // wrong terminator, no address, or an unusable body
        OtherAddress, // well formed, but for another instrument address
    };
    Kind kind = Kind::Malformed;
    QByteArray body; // between the address and the ETX
    char terminator = 0;
};

// Collects received bytes and hands out complete frames. Bytes before an STX are line noise
// and are skipped; an STX inside an unfinished frame starts the frame again.
class FrameReader {
public:
    void feed(const QByteArray& bytes);
    std::optional<HostFrame> next();
    void clear() { buffer_.clear(); }
    // Bytes skipped as noise since the last clear.
    int skippedBytes() const { return skipped_; }

private:
    QByteArray buffer_;
    int skipped_ = 0;
};

} // namespace km17sim
