// The link component: owns the connection to one instrument, frames and exchanges command
// lines, cuts reply blocks and hands them to the response parser, and keeps the traffic log.
// Everything runs on the UI thread; operations wait in a local event loop, never spinning.
#pragma once

#include "link/parser.h"
#include "link/traffic_log.h"
#include "link/transport.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>
#include <memory>

// Control characters of the frame.
namespace Ctl {
inline constexpr QChar STX{2};
inline constexpr QChar ETX{3};
inline constexpr QChar EOT{4};
inline constexpr QChar ACK{6};
inline constexpr QChar CR{13};
inline constexpr QChar NAK{21};
inline constexpr QChar ETB{23};
} // namespace Ctl

// Exchange state values (the Status property).
namespace LinkStatus {
inline constexpr int NotConnected = 0;
inline constexpr int Idle = 2;
inline constexpr int ListDump = 3;
inline constexpr int WaitRead = 4;
inline constexpr int WaitWrite = 5;
inline constexpr int Done = 6;
inline constexpr int Failed = 7;
inline constexpr int Cancelled = 8;
inline constexpr int Binary = 9;
} // namespace LinkStatus

enum class LinkMode { Off = 0, Connecting = 2, Connected = 3 };

// Why an exchange failed, so that a failure is reported as what happened on the line.
enum class ExchangeFault {
    None,
    NoAnswer,     // nothing usable arrived before the retries ran out
    Refused,      // the instrument answered NAK
    BadReply,     // an answer that was not the expected reply (another command, a line end alone)
    BadCheck,     // the reply's check characters did not match
    LineError,    // the port reported a line or socket error
    PortLost,     // the port or its modem lines went away
    Cancelled,    // stopped by Cancel
    NotConfirmed, // the instrument did not echo a value that must be echoed unchanged
    Unfit,        // a value that its field cannot carry; nothing was sent
};

struct ExchangeFailure {
    ExchangeFault Cause = ExchangeFault::None;
    QString Command; // "SZ,W": the command the failed exchange was about
};

// "the instrument refused SZ,W", "no answer to EP,R", ...
QString DescribeFailure(const ExchangeFailure& failure);

class uclKtif : public QObject, public ParserHost {
    Q_OBJECT
public:
    using ParseStep = std::function<bool(QString& block, ParseContext& context, ParserHost& host)>;

    explicit uclKtif(QObject* parent = nullptr);
    ~uclKtif() override;

    // ---- Properties ----
    qint16 Timeout() const;          // seconds
    void setTimeout(qint16 seconds); // kept as seconds x 10 engine ticks
    qint16 Retry() const { return retry_; }
    void setRetry(qint16 value) { retry_ = value; }
    bool Cancel() const { return cancel_; }
    void setCancel(bool value);
    bool BinaryRetry() const { return binaryRetry_; }
    void setBinaryRetry(bool value) { binaryRetry_ = value; }
    bool Enabled() const { return enabled_; }
    void setEnabled(bool value) { enabled_ = value; }
    // Reading gives the active transport's port number; writing always sets the serial port's.
    // Without an explicit name, port N is the device /dev/ttyUSB(N-1).
    qint16 CommPort() const;
    void setCommPort(qint16 number);
    // Names the serial device directly ("/dev/ttyUSB0", "/dev/pts/5"); empty returns to CommPort.
    QString PortName() const;
    void setPortName(const QString& device);
    bool SerialComm() const { return serialComm_; }
    void setSerialComm(bool value) { serialComm_ = value; }
    bool PortOpen() const;
    void setPortOpen(bool open); // a port that cannot be opened stays closed; the log says why
    bool DTREnable() const;
    void setDTREnable(bool on);
    bool RTSEnable() const;
    void setRTSEnable(bool on);
    qint16 Handshaking() const;
    void setHandshaking(qint16 mode);
    QString Settings() const;
    void setSettings(const QString& text); // an invalid text is logged and ignored
    qint32 FactCal(int index) const;       // std::out_of_range outside 0..4
    void setFactCal(int index, qint32 value);
    clsInstrument* Instrument() const { return context_.Instrument; }
    void setInstrument(clsInstrument* record); // nullptr falls back to a private record
    void setSystemBlock(qint32) {}             // accepted and ignored
    QString BinDumpPath() const { return binDumpPath_; }
    void setBinDumpPath(const QString& path) { binDumpPath_ = path; }
    bool Connected() const { return mode_ == LinkMode::Connected; }
    void setConnected(bool) {} // read-only
    bool TimerEnabled() const { return timerEnabled_; }
    void setTimerEnabled(bool on);
    int Status() const { return status_; }
    void setStatus(int value);
    bool RunDensty() const { return pollTimer_.isActive(); }
    void setRunDensty(bool on);
    bool ZeroStatus(int index) const;
    bool SpanStatus(int index) const;

    // ---- Methods ----
    static QString BuildFrame(const QString& text, QChar terminator);
    void DataSend(const QString& Datas, bool InitFlag);
    bool DisConnect();
    void AddLog(const QString& text) override;
    void WriteDumpPage() override;

    // ---- Engine clock and waits ----
    void EngineTick(); // one 100 ms engine step; tests call it with the timer off
    void DenstyTick(); // one reading-poll step
    int TickInterval() const { return tickTimer_.interval(); }
    void setTickInterval(int ms) { tickTimer_.setInterval(ms); }
    int PollInterval() const { return pollTimer_.interval(); }
    void setPollInterval(int ms) { pollTimer_.setInterval(ms); }
    // Each returns after its condition holds, sleeping in a local event loop meanwhile. With the
    // engine timer off only arrivals and direct EngineTick() calls move them on.
    void WaitTicks(int ticks);
    void WaitWhileStatus(int waitingValue);
    // Re-checked whenever the state, Cancel or the tick counter changes.
    void WaitWhile(const std::function<bool()>& waiting);

    // ---- Transports ----
    // Installs a transport in the serial or IrDA slot, by its kind.
    void setTransport(std::unique_ptr<Transport> transport);
    Transport* ActiveTransport() const;
    Transport* SerialTransport() const { return serial_.get(); }
    Transport* IrdaTransport() const { return irda_.get(); }
    // "host:port" of the IrDA stand-in; empty leaves IrDA unavailable.
    void setIrdaEndpoint(const QString& hostPort);
    QString IrdaEndpoint() const { return irdaEndpoint_; }
    bool IrdaActive() const;

    // ---- Traffic log ----
    TrafficLog& Log() { return log_; }
    const TrafficLog& Log() const { return log_; }
    void setLogFolder(const QString& folder) { log_.setFolder(folder); }

    // ---- Exchange fields used by the operations ----
    const QString& LastFrame() const { return lastFrame_; }
    // Why the latest exchange failed; Cause None while it has not. Cleared by each new exchange.
    const ExchangeFailure& LastFailure() const { return lastFailure_; }
    // For a sequence that fails for a reason of its own after its exchanges succeeded.
    void setLastFailure(ExchangeFault cause, const QString& command) { lastFailure_ = {cause, command}; }
    QString& CurrentBlock() { return currentBlock_; }
    bool ReceivedSinceSend() const { return receivedSinceSend_; }
    void setReceivedSinceSend(bool value) { receivedSinceSend_ = value; }
    bool Result() const { return result_; }
    void setResult(bool value) { result_ = value; }
    qint32 TickCount() const { return tickCount_; }
    void setTickCount(qint32 value) { tickCount_ = value; }
    qint16 RetryCount() const { return retryCount_; }
    void setRetryCount(qint16 value) { retryCount_ = value; }
    qint16 LineErrors() const { return lineErrors_; }
    LinkMode Mode() const { return mode_; }
    void setMode(LinkMode mode); // power-off switches the link off
    qint16 KeepAliveReload() const { return keepAliveReload_; }
    ParseContext& Context() { return context_; }
    const QString& ReceiveBuffer() const { return receiveBuffer_; }
    // The parse step; defaults to ParseResponse, tests may script it.
    ParseStep Parse;

    // Binary block fields: current offset in the image, block length, bytes of this block so far.
    qint32 BinOffset = 0;
    qint32 BinBlockLength = 64;
    qint32 BinReceived = 0;
    // Set by the binary reception when a complete block could not be stored in the image.
    bool BinWriteFailed = false;
    // The dump list file WriteDumpPage writes to; none while no list is written.
    std::unique_ptr<QFile> DumpListFile;

    // ---- Operations (sequences, calibration, dumps) ----
    // Each runs to its end and returns its result; a null record gives false without traffic.
    bool GetInstrument(clsInstrument* iObj);
    bool GetRomNo(clsInstrument* iObj);
    bool SetInstrument(clsInstrument* iObj);
    // Sets the state, sends the command and waits while the state stays; true when it ends at 6.
    bool SendAndWait(int state, const QString& text, const std::function<void()>& relay = {});
    bool ReadOne(const QString& command, clsInstrument* iObj);
    bool ZeroCal(const QString& GasFlag); // the status polls also end when Cancel is set
    bool SpanCal(const QString& GasFlag);
    bool zCal(const QString& O2denst);
    bool GetAutoCalDensty(clsInstrument* iObj);
    bool GetGasInfo(clsInstrument* iObj);
    bool SetDateTime(const QDateTime& vData);
    bool SetDateTime(DateTime vData) { return SetDateTime(FromDateTime(vData)); }
    bool SetPump(bool Values);
    bool Lp(clsInstrument* iObj);
    bool LpR(clsInstrument* iObj);
    bool Dw();
    bool AlarmTest(qint16 typ);
    bool SetCheckData();
    bool BodyDataClear(); // the confirm polls of these three also end when Cancel is set
    bool PowerDataClear();
    bool DefaultInstrument();
    bool BodyPowerOff();
    bool GetLatestHistory(clsInstrument* iObj);
    bool GetLatestBumpHistory(clsInstrument* iObj);
    bool GetBinDump(const QString& FilePath, qint16 sb, qint16 eb);
    bool GetRomDump2(const QString& FileNames);
    std::function<void()> Beep; // the owner's beep for a failed FLASH dump
    // Why the last dump failed: "FILE: reason" of its output when DumpFileFailed(), else the
    // exchange as LastFailure() records it ("no answer to EP,R,0003", "the instrument refused EF,R").
    QString DumpFailure() const { return dumpFileFailed_ ? dumpFailure_ : DescribeFailure(lastFailure_); }
    bool DumpFileFailed() const { return dumpFileFailed_; }

private:
    bool WaitExchange(int state, const std::function<void()>& relay = {});
    std::function<void()> Relay(clsInstrument& iObj, void (uclKtif::*signal)(QString));
    bool ReadSlots(clsInstrument& iObj, bool modelRules, const std::vector<int>& visit);
    bool PauseTicks(int ticks); // false when Cancel ended it
    void CalibrationFailed();
    bool ClearSequence(const QString& code, int confirmState, const QString& finished, const QString& failed);
    bool ReadHistory(const QString& command, clsInstrument* iObj);
    bool DumpFailed();
    bool FileFailed(const QString& reason);
    ExchangeFault BlockFault() const;

signals:
    void OnConnect();
    void Densty(float Value1);
    void ConnectRetry(qint16 RetryCount);
    void InstMessage(QString MessageString);
    void InterMessage(QString MessageString);
    void AlarmMessage(QString MessageString);
    void DumpMessage(QString MessageString);
    void OnDisconnect();
    void IrDAError(qint16 ErrorNumber);
    void StsTransmit();
    void StsIdle();
    void StatusChanged(int status);
    void CancelChanged(bool cancel);
    void Ticked(qint32 tickCount);

public:
    void RaiseOnConnect() override;
    void RaiseDensty(float value) override;

private:
    void OnCommEvent(Transport* source, int code);
    void RunSection(const std::function<void()>& body);
    bool MustQueue() const;
    void DrainPending();
    void TickBody();
    void SendBody(const QString& Datas, bool InitFlag);
    bool RunParse(QString& block);
    void SerialEvent(Transport* port, int code);
    void IrdaEvent(Transport* port, int code);
    void ReceiveBinary(Transport* port, const QByteArray& data);
    void BlockLoop();
    void Acknowledge();
    bool ResendLast();
    void NoteProblem(ExchangeFault fault) { problem_ = fault; }
    QString AckNakFrame(QChar lead) const;
    static QString CommandOf(const QString& frame); // "XP,R" of a command frame, else empty
    void LineError(const QString& message, int newStatus);
    void AttachTransport(Transport* transport);
    static bool NeverResent(const QString& frame);
    static bool CheckCharactersMatch(const QString& block);
    // Two upper-case hex digits that make the byte sum of STX..ETX a multiple of 256.
    static QString CheckCharacters(QStringView stxToEtx);
    static QString DateText();

    // Settings
    qint32 timeoutTicks_ = 30;
    qint16 retry_ = 3;
    bool cancel_ = false;
    bool binaryRetry_ = false;
    bool enabled_ = true;
    bool serialComm_ = false;
    std::array<qint32, 5> factCal_{};
    QString binDumpPath_;
    QString dumpFailure_;
    bool dumpFileFailed_ = false;
    bool timerEnabled_ = true;

    // Exchange
    int status_ = LinkStatus::NotConnected;
    LinkMode mode_ = LinkMode::Off;
    qint16 retryCount_ = 0;
    qint32 countdown_ = 0;
    qint16 keepAliveReload_ = 0;
    qint16 keepAliveCountdown_ = 0;
    qint32 tickCount_ = 0;
    QString lastFrame_;
    QString exchangeCommand_;                     // the command the current exchange is about
    ExchangeFault problem_ = ExchangeFault::None; // the latest trouble of the current exchange
    ExchangeFailure lastFailure_;
    QString currentBlock_;
    QString receiveBuffer_;
    QByteArray receivedBytes_;
    QByteArray binBlock_; // bytes of the current binary block, written once it is complete
    bool result_ = true;
    bool receivedSinceSend_ = false;
    qint16 lineErrors_ = 0;
    ParseContext context_;
    std::unique_ptr<clsInstrument> ownRecord_;

    // Arrivals and ticks are processed one at a time; an event raised while one runs waits its
    // turn. Event-loop level of the innermost running section, -1 when none runs.
    int sectionLevel_ = -1;
    bool draining_ = false;
    std::vector<std::pair<Transport*, int>> pendingEvents_;

    std::unique_ptr<Transport> serial_;
    std::unique_ptr<Transport> irda_;
    QString irdaEndpoint_;
    QTimer tickTimer_;
    QTimer pollTimer_;
    TrafficLog log_;
};
