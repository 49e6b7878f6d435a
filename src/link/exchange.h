// The exchange engine: one command outstanding at a time over the active byte stream. It sends a
// frame, counts the engine ticks of its time-out, re-sends under the one never-re-send rule, cuts
// reply blocks out of what arrives and hands them to the parse step, acknowledging ETB blocks
// until the EOT block ends the exchange. It also runs the connect probes and the reading poll.
// Everything runs on the UI thread; waits run a local event loop, never spinning.
#pragma once

#include "link/framing.h"
#include "link/parser.h"
#include "link/traffic_log.h"
#include "link/transport.h"

#include <QFile>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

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

// The raw block of a FLASH dump being received: where it goes in the image, its length, the
// bytes so far.
struct BinaryBlock {
    qint32 Offset = 0;
    qint32 Length = 64;
    qint32 Received = 0;
    QByteArray Bytes;
    bool WriteFailed = false; // a complete block could not be stored in the image
    QString Path;             // the image file written when the transport keeps no blocks itself
};

// What the link tells its owner, and the changes its waits watch. The link component is these
// events; the engine raises them on it.
class LinkEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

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
};

class ExchangeEngine : public QObject, public ParserHost {
    Q_OBJECT
public:
    using ParseStep = std::function<bool(QString& block, ParseContext& context, ParserHost& host)>;

    // Events are raised on events, which outlives the engine.
    explicit ExchangeEngine(LinkEvents& events);
    ~ExchangeEngine() override;

    // ---- Settings ----
    qint32 TimeoutTicks() const { return timeoutTicks_; }
    void setTimeoutTicks(qint32 ticks) { timeoutTicks_ = ticks; }
    qint16 Retry() const { return retry_; }
    void setRetry(qint16 value) { retry_ = value; }
    bool Cancel() const { return cancel_; }
    void setCancel(bool value);
    bool BinaryRetry() const { return binaryRetry_; }
    void setBinaryRetry(bool value) { binaryRetry_ = value; }
    bool SerialComm() const { return serialComm_; }
    void setSerialComm(bool value) { serialComm_ = value; }
    bool TimerEnabled() const { return timerEnabled_; }
    void setTimerEnabled(bool on);
    bool RunDensty() const { return pollTimer_.isActive(); }
    void setRunDensty(bool on);

    // ---- State ----
    int Status() const { return status_; }
    void setStatus(int value);
    LinkMode Mode() const { return mode_; }
    void setMode(LinkMode mode);
    qint16 RetryCount() const { return retryCount_; }
    void setRetryCount(qint16 value) { retryCount_ = value; }
    qint32 TickCount() const { return tickCount_; }
    void setTickCount(qint32 value) { tickCount_ = value; }
    qint16 LineErrors() const { return lineErrors_; }
    qint16 KeepAliveReload() const { return keepAliveReload_; }
    bool ReceivedSinceSend() const { return receivedSinceSend_; }
    void setReceivedSinceSend(bool value) { receivedSinceSend_ = value; }
    bool Result() const { return result_; }
    void setResult(bool value) { result_ = value; }
    const QString& LastFrame() const { return lastFrame_; }
    QString& CurrentBlock() { return currentBlock_; }
    const QString& ReceiveBuffer() const { return receiveBuffer_; }
    ParseContext& Context() { return context_; }
    const ParseContext& Context() const { return context_; }
    const ExchangeFailure& LastFailure() const { return lastFailure_; }
    void setLastFailure(ExchangeFault cause, const QString& command) { lastFailure_ = {cause, command}; }
    // The parse step; ParseResponse unless a test scripts it.
    ParseStep Parse;
    BinaryBlock Bin;
    // The dump list file WriteDumpPage writes to; none while no list is written.
    std::unique_ptr<QFile> DumpListFile;

    // ---- Sending, ticks and waits ----
    void DataSend(const QString& Datas, bool InitFlag);
    void EngineTick(); // one 100 ms engine step
    void DenstyTick(); // one reading-poll step
    int TickInterval() const { return tickTimer_.interval(); }
    void setTickInterval(int ms) { tickTimer_.setInterval(ms); }
    int PollInterval() const { return pollTimer_.interval(); }
    void setPollInterval(int ms) { pollTimer_.setInterval(ms); }
    // Re-checked whenever the state, Cancel or the tick counter changes.
    void WaitWhile(const std::function<bool()>& waiting);
    void WaitWhileStatus(int waitingValue);
    void WaitTicks(int ticks);

    // ---- Transports ----
    void setTransport(std::unique_ptr<Transport> transport); // into its kind's slot
    Transport* ActiveTransport() const;
    Transport* SerialTransport() const { return serial_.get(); }
    Transport* IrdaTransport() const { return irda_.get(); }
    void setIrdaEndpoint(const QString& hostPort);
    QString IrdaEndpoint() const { return irdaEndpoint_; }
    bool IrdaActive() const;

    // ---- Traffic log and parser host ----
    TrafficLog& Log() { return log_; }
    const TrafficLog& Log() const { return log_; }
    void AddLog(const QString& text) override { log_.AddLog(text); }
    void RaiseOnConnect() override;
    void RaiseDensty(float value) override { emit events_.Densty(value); }
    void WriteDumpPage() override;

private:
    // Sections: one arrival or tick at a time.
    void OnCommEvent(Transport* source, int code);
    void RunSection(const std::function<void()>& body);
    bool MustQueue() const;
    void DrainPending();

    void TickBody();
    void SendBody(const QString& Datas, bool InitFlag);
    // The receive path, the same for every transport.
    void Arrival(Transport& port);
    void ReceiveBinary(Transport& port, const QByteArray& data);
    void BlockLoop();
    void LineEndOnly();
    void Acknowledge();
    bool RunParse(QString& block);
    bool ResendLast();
    // Line events of each kind of transport.
    void SerialEvent(Transport& port, int code);
    void IrdaEvent(Transport& port, int code);
    void LineError(const QString& message, int newStatus);

    LinkEvents& events_;
    qint32 timeoutTicks_ = 30;
    qint16 retry_ = 3;
    bool cancel_ = false;
    bool binaryRetry_ = false;
    bool serialComm_ = false;
    bool timerEnabled_ = true;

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
    bool result_ = true;
    bool receivedSinceSend_ = false;
    qint16 lineErrors_ = 0;
    ParseContext context_;

    // Event-loop level of the innermost running section, -1 when none runs.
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
