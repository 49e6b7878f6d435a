// The link component: the one object the windows, the session and the command line talk to.
// It holds the exchange engine and the instrument operations (read-all and write-all,
// calibration and maintenance, dumps), named in the instrument's own vocabulary. Properties and
// the engine's clock are passed straight to the engine.
#pragma once

#include "link/exchange.h"
#include "link/framing.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <array>
#include <functional>
#include <memory>

struct LinkProbe; // tests reach the engine through it

class uclKtif : public LinkEvents {
    Q_OBJECT
public:
    explicit uclKtif(QObject* parent = nullptr);
    ~uclKtif() override;

    // ---- Properties ----
    qint16 Timeout() const;          // seconds
    void setTimeout(qint16 seconds); // kept as seconds x 10 engine ticks
    qint16 Retry() const { return engine_->Retry(); }
    void setRetry(qint16 value) { engine_->setRetry(value); }
    bool Cancel() const { return engine_->Cancel(); }
    void setCancel(bool value) { engine_->setCancel(value); }
    bool BinaryRetry() const { return engine_->BinaryRetry(); }
    void setBinaryRetry(bool value) { engine_->setBinaryRetry(value); }
    bool Enabled() const { return enabled_; }
    void setEnabled(bool value) { enabled_ = value; }
    // Reading gives the active transport's port number; writing always sets the serial port's.
    // Without an explicit name, port N is the device /dev/ttyUSB(N-1).
    qint16 CommPort() const { return ActiveTransport()->PortNumber(); }
    void setCommPort(qint16 number) { SerialTransport()->setPortNumber(number); }
    // Names the serial device directly ("/dev/ttyUSB0", "/dev/pts/5"); empty returns to CommPort.
    QString PortName() const { return SerialTransport()->PortName(); }
    void setPortName(const QString& device) { SerialTransport()->setPortName(device); }
    bool SerialComm() const { return engine_->SerialComm(); }
    void setSerialComm(bool value) { engine_->setSerialComm(value); }
    bool PortOpen() const { return ActiveTransport()->IsOpen(); }
    void setPortOpen(bool open); // a port that cannot be opened stays closed; the log says why
    bool DTREnable() const { return ActiveTransport()->DTREnable(); }
    void setDTREnable(bool on) { ActiveTransport()->setDTREnable(on); }
    bool RTSEnable() const { return ActiveTransport()->RTSEnable(); }
    void setRTSEnable(bool on) { ActiveTransport()->setRTSEnable(on); }
    qint16 Handshaking() const { return ActiveTransport()->Handshaking(); }
    void setHandshaking(qint16 mode) { ActiveTransport()->setHandshaking(mode); }
    QString Settings() const { return ActiveTransport()->Settings(); }
    void setSettings(const QString& text); // an invalid text is logged and ignored
    qint32 FactCal(int index) const;       // std::out_of_range outside 0..4
    void setFactCal(int index, qint32 value);
    clsInstrument* Instrument() const { return engine_->Context().Instrument; }
    void setInstrument(clsInstrument* record); // nullptr falls back to a private record
    void setSystemBlock(qint32) {}             // accepted and ignored
    QString BinDumpPath() const { return engine_->Bin.Path; }
    void setBinDumpPath(const QString& path) { engine_->Bin.Path = path; }
    bool Connected() const { return engine_->Mode() == LinkMode::Connected; }
    void setConnected(bool) {} // read-only
    bool TimerEnabled() const { return engine_->TimerEnabled(); }
    void setTimerEnabled(bool on) { engine_->setTimerEnabled(on); }
    int Status() const { return engine_->Status(); }
    void setStatus(int value) { engine_->setStatus(value); }
    bool RunDensty() const { return engine_->RunDensty(); }
    void setRunDensty(bool on) { engine_->setRunDensty(on); }
    bool ZeroStatus(int index) const;
    bool SpanStatus(int index) const;
    // The zero and span status texts as the instrument last gave them.
    QString ZeroStatusText() const { return engine_->Context().ZeroStatus; }
    QString SpanStatusText() const { return engine_->Context().SpanStatus; }

    // ---- Methods ----
    static QString BuildFrame(const QString& text, QChar terminator) {
        return Framing::BuildFrame(text, terminator);
    }
    void DataSend(const QString& Datas, bool InitFlag) { engine_->DataSend(Datas, InitFlag); }
    bool DisConnect();
    void AddLog(const QString& text) { engine_->AddLog(text); }

    // ---- Engine clock and waits ----
    void EngineTick() { engine_->EngineTick(); } // one 100 ms engine step; tests call it with the timer off
    void DenstyTick() { engine_->DenstyTick(); } // one reading-poll step
    int TickInterval() const { return engine_->TickInterval(); }
    void setTickInterval(int ms) { engine_->setTickInterval(ms); }
    int PollInterval() const { return engine_->PollInterval(); }
    void setPollInterval(int ms) { engine_->setPollInterval(ms); }
    // Each returns after its condition holds, sleeping in a local event loop meanwhile. With the
    // engine timer off only arrivals and direct EngineTick() calls move them on.
    void WaitTicks(int ticks) { engine_->WaitTicks(ticks); }
    void WaitWhileStatus(int waitingValue) { engine_->WaitWhileStatus(waitingValue); }
    // Re-checked whenever the state, Cancel or the tick counter changes.
    void WaitWhile(const std::function<bool()>& waiting) { engine_->WaitWhile(waiting); }

    // ---- Transports ----
    // Installs a transport in the serial or IrDA slot, by its kind.
    void setTransport(std::unique_ptr<Transport> transport) { engine_->setTransport(std::move(transport)); }
    Transport* ActiveTransport() const { return engine_->ActiveTransport(); }
    // "host:port" of the IrDA stand-in; empty leaves IrDA unavailable.
    void setIrdaEndpoint(const QString& hostPort) { engine_->setIrdaEndpoint(hostPort); }
    QString IrdaEndpoint() const { return engine_->IrdaEndpoint(); }
    bool IrdaActive() const { return engine_->IrdaActive(); }

    // ---- Traffic log ----
    TrafficLog& Log() { return engine_->Log(); }
    const TrafficLog& Log() const { return engine_->Log(); }
    void setLogFolder(const QString& folder) { engine_->Log().setFolder(folder); }

    // ---- What the last exchange left ----
    const QString& LastFrame() const { return engine_->LastFrame(); }
    // Why the latest exchange failed; Cause None while it has not. Cleared by each new exchange.
    const ExchangeFailure& LastFailure() const { return engine_->LastFailure(); }
    // False after every transmission, true on every arrival.
    bool ReceivedSinceSend() const { return engine_->ReceivedSinceSend(); }

    // ---- Operations (sequences, calibration, dumps) ----
    // Each runs to its end and returns its result; a null record gives false without traffic.
    bool GetInstrument(clsInstrument* iObj);
    bool GetRomNo(clsInstrument* iObj);
    bool SetInstrument(clsInstrument* iObj);
    // Sets the state, sends the command and waits while the state stays; true when it ends at 6.
    bool SendAndWait(int state, const QString& text, const std::function<void()>& relay = {});
    // One read command into iObj; true when it was answered and accepted.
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
    QString DumpFailure() const { return dumpFileFailed_ ? dumpFailure_ : DescribeFailure(LastFailure()); }
    bool DumpFileFailed() const { return dumpFileFailed_; }

private:
    friend struct LinkProbe;

    // The engine as the operations use it.
    LinkMode Mode() const { return engine_->Mode(); }
    void setMode(LinkMode mode) { engine_->setMode(mode); }
    bool Result() const { return engine_->Result(); }
    void setResult(bool value) { engine_->setResult(value); }
    qint32 TickCount() const { return engine_->TickCount(); }
    void setTickCount(qint32 value) { engine_->setTickCount(value); }
    ParseContext& Context() { return engine_->Context(); }
    QString& CurrentBlock() { return engine_->CurrentBlock(); }
    void setLastFailure(ExchangeFault cause, const QString& command) {
        engine_->setLastFailure(cause, command);
    }
    Transport* SerialTransport() const { return engine_->SerialTransport(); }
    Transport* IrdaTransport() const { return engine_->IrdaTransport(); }

    // Steps shared by the operations.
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

    std::unique_ptr<ExchangeEngine> engine_;
    std::unique_ptr<clsInstrument> ownRecord_;
    std::array<qint32, 5> factCal_{};
    bool enabled_ = true;
    QString dumpFailure_;
    bool dumpFileFailed_ = false;
};
