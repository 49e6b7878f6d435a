// The byte stream the link talks to, whatever carries the bytes: a serial port, the IrDA
// stand-in socket, an in-process pipe or a fake port in tests. Every byte in and out passes
// Send and Receive, which log it once, so the traffic log looks the same for every transport.
// Everything else arrives as numeric communication events, as the link's receive processing
// expects them.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class TrafficLog;

// Event codes raised through Transport::CommEvent.
namespace CommCode {
inline constexpr int Receive = 2;
inline constexpr int CtsChange = 3;
inline constexpr int DsrChange = 4;
inline constexpr int Break = 1001;
inline constexpr int Frame = 1004;
inline constexpr int Overrun = 1006;
inline constexpr int RxOver = 1008;
inline constexpr int RxParity = 1009;
inline constexpr int TxFull = 1010;
inline constexpr int DcbError = 1011;
inline constexpr int IrdaConnect = 1020;
inline constexpr int IrdaSocketError = 1021;
} // namespace CommCode

// Modem line status bits.
inline constexpr int ModemCts = 0x10;
inline constexpr int ModemDsr = 0x20;

enum class TransportKind { Serial, Irda };

class Transport : public QObject {
    Q_OBJECT
public:
    explicit Transport(TransportKind kind, QObject* parent = nullptr);
    ~Transport() override = default;

    TransportKind Kind() const { return kind_; }
    // IrDA: usable only when an endpoint is configured. Serial ports are always available.
    virtual bool Available() const { return true; }

    // Returns false (and sets LastError) when the port cannot be opened.
    virtual bool Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    QString LastError() const { return lastError_; }
    // The last Open failed because this user may not open the device.
    bool AccessDenied() const { return accessDenied_; }

    // Port number as the configuration file keeps it, and the device name it stands for.
    virtual qint16 PortNumber() const { return portNumber_; }
    virtual void setPortNumber(qint16 number) { portNumber_ = number; }
    virtual QString PortName() const { return portName_; }
    virtual void setPortName(const QString& name) { portName_ = name; }

    // "9600,n,8,1": returns false and keeps the old settings when the text is not valid.
    QString Settings() const { return settings_; }
    bool setSettings(const QString& text);
    bool DTREnable() const { return dtr_; }
    void setDTREnable(bool on);
    bool RTSEnable() const { return rts_; }
    void setRTSEnable(bool on);
    qint16 Handshaking() const { return handshaking_; }
    void setHandshaking(qint16 mode);

    // Writes the bytes and logs them ("W : ..."); false when the port did not take them.
    bool Send(const QByteArray& data);
    // The bytes waiting since the last read, logged ("R : ...", a line per reply block).
    QByteArray Receive();
    virtual qint64 BytesWaiting() const = 0;
    // Where Send and Receive log; none logs nothing.
    void setTrafficLog(const TrafficLog* log) { log_ = log; }
    // An IrDA control stores binary blocks itself and reports when an arrival is done.
    bool KeepsBinaryBlocks() const { return kind_ == TransportKind::Irda; }
    bool ReportsIdle() const { return kind_ == TransportKind::Irda; }

    // CTS (0x10) and DSR (0x20); a device without modem lines reports both on while open.
    virtual int ModemStatus() const { return IsOpen() ? (ModemCts | ModemDsr) : 0; }
    // Called on every engine tick: compares the modem lines with the last poll and raises
    // one CtsChange or DsrChange event when they moved.
    virtual void PollModemLines(); // IrDA has no modem lines: nothing to poll

    // IrDA side. Receive length: bytes collected before a binary arrival is reported.
    qint32 ReceiveLength() const { return receiveLength_; }
    void setReceiveLength(qint32 length) { receiveLength_ = length; }
    qint16 ErrorNumber() const { return errorNumber_; }
    virtual void Service() {}
    // Image file of a binary dump: created blank, then written block by block in place.
    void setImageFile(const QString& path) { imageFile_ = path; }
    QString ImageFile() const { return imageFile_; }
    bool CreateBlankImage(qint32 size);
    bool StoreImageBlock(qint64 offset, const QByteArray& data);

    // Writes data at offset into path, opening and closing the file for this one write.
    static bool WriteAt(const QString& path, qint64 offset, const QByteArray& data);
    // Fills the first size bytes of path with 0xFF without shortening a longer file.
    static bool FillBlank(const QString& path, qint32 size);

    struct ParsedSettings {
        qint32 Baud = 9600;
        char Parity = 'n'; // n, e, o, m, s
        int DataBits = 8;
        double StopBits = 1; // 1, 1.5, 2
    };
    static bool ParseSettings(const QString& text, ParsedSettings& out);

signals:
    void CommEvent(int code);

protected:
    virtual bool WriteBytes(const QByteArray& data) = 0;
    virtual QByteArray ReadBytes() = 0;
    // Hooks for implementations that drive real lines; the values are already stored.
    virtual void ApplySettings() {}
    virtual void ApplyLines() {}
    void setLastError(const QString& text) { lastError_ = text; }
    void setAccessDenied(bool denied) { accessDenied_ = denied; }
    void setErrorNumber(qint16 number) { errorNumber_ = number; }
    // Forgets the last polled line state, so the next poll after an open reports the lines.
    void ResetModemPoll() { lastModem_ = 0; }

private:
    TransportKind kind_;
    const TrafficLog* log_ = nullptr;
    QString lastError_;
    bool accessDenied_ = false;
    qint16 portNumber_ = 4;
    QString portName_;
    QString settings_ = QStringLiteral("9600,n,8,1");
    bool dtr_ = false;
    bool rts_ = false;
    qint16 handshaking_ = 0;
    qint32 receiveLength_ = 0;
    qint16 errorNumber_ = 0;
    QString imageFile_;
    int lastModem_ = 0;
};
