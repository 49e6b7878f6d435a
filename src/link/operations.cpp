// Single-purpose operations of the link: calibration, clock, pump, data clears, defaults,
// power-off, test alarms, check data and the latest history records. Each is a short series of
// exchanges; pauses and poll gaps count engine ticks, so they follow the engine's clock.
#include "link/ktif.h"
#include "link/sequences.h"
#include "model/datetime.h"
#include "model/reading.h"

namespace {
constexpr int kOneSecond = 10; // engine ticks
constexpr int kFiveSeconds = 50;
} // namespace

// ---- Common steps ----

bool uclKtif::WaitExchange(int state, const std::function<void()>& relay) {
    // With the link off nothing times the exchange out any more, so waiting on would never end.
    WaitWhile([&] {
        if (relay) relay();
        return Status() == state && Mode() != LinkMode::Off;
    });
    if (relay) relay();
    if (Status() == state) setStatus(LinkStatus::Failed);
    return Status() == LinkStatus::Done;
}

bool uclKtif::SendAndWait(int state, const QString& text, const std::function<void()>& relay) {
    setStatus(state);
    DataSend(BuildFrame(text, Ctl::EOT), true);
    return WaitExchange(state, relay);
}

std::function<void()> uclKtif::Relay(clsInstrument& iObj, void (uclKtif::*signal)(QString)) {
    return [this, &iObj, signal] {
        if (iObj.MessageString().isEmpty()) return;
        const QString message = iObj.MessageString();
        iObj.setMessageString(QString());
        emit(this->*signal)(message);
    };
}

bool uclKtif::ReadOne(const QString& command, clsInstrument* iObj) {
    if (!iObj) return false;
    clsInstrument* const previous = Instrument();
    setResult(true);
    setCancel(false);
    setInstrument(iObj);
    iObj->setFailLine(QString());
    SendAndWait(LinkStatus::WaitRead, command, Relay(*iObj, &uclKtif::InstMessage));
    setInstrument(previous);
    return Status() == LinkStatus::Done && Result();
}

bool uclKtif::PauseTicks(int ticks) {
    int seen = 0;
    QObject counter;
    connect(this, &uclKtif::Ticked, &counter, [&seen] { ++seen; });
    WaitWhile([&] { return seen < ticks && !Cancel(); });
    return !Cancel();
}

void uclKtif::CalibrationFailed() {
    AddLog(QStringLiteral("---Calibration Upload Failed---. Date = ") + DateText() + QStringLiteral("\r\n"));
}

// ---- Calibration ----

bool uclKtif::ZeroCal(const QString& GasFlag) {
    setResult(true);
    // Cancel ends the status polls; a cancel left from an earlier operation must not.
    setCancel(false);
    if (!SendAndWait(LinkStatus::WaitWrite, QStringLiteral("SZ,W,") + GasFlag)) {
        CalibrationFailed();
        return false;
    }
    // Polls go on while the instrument reports SUB (calibration still running).
    for (;;) {
        setTickCount(0);
        WaitWhile([this] { return TickCount() < kOneSecond && !Cancel(); });
        if (Cancel()) break;
        const bool answered = SendAndWait(LinkStatus::WaitWrite, QStringLiteral("SZ,C,"));
        const QString& status = Context().ZeroStatus;
        if (answered && status.size() == 1) return true;
        if (answered) continue;
        if (status == QString(QChar(26))) continue;
        break;
    }
    CalibrationFailed();
    return false;
}

bool uclKtif::SpanCal(const QString& GasFlag) {
    Q_UNUSED(GasFlag); // the instrument spans the gas it has; the command carries no field
    setResult(true);
    if (!SendAndWait(LinkStatus::WaitWrite, QStringLiteral("S1,W,"))) {
        CalibrationFailed();
        return false;
    }
    return true;
}

bool uclKtif::zCal(const QString& O2denst) {
    setResult(true);
    Context().ReturnedText.clear();
    if (!SendAndWait(LinkStatus::WaitWrite, QStringLiteral("SN,W,") + O2denst)) {
        CalibrationFailed();
        return false;
    }
    return !Context().ReturnedText.isEmpty();
}

bool uclKtif::GetAutoCalDensty(clsInstrument* iObj) {
    if (!iObj) return false;
    if (ReadOne(QStringLiteral("SA,R,"), iObj)) return true;
    setStatus(LinkStatus::Idle);
    // Marked as missing, not as an edit: a later write must not send it back.
    const bool flag = iObj->Change_AutoCal(0);
    iObj->setAutoCalib(0, NoDataValue);
    iObj->setChange_AutoCal(0, flag);
    return false;
}

bool uclKtif::GetGasInfo(clsInstrument* iObj) {
    if (!iObj) return false;
    if (ReadOne(QStringLiteral("GJ,R,"), iObj)) return true;
    setStatus(LinkStatus::Idle);
    // No gas known: the all-'*' descriptor. Its flags stay as they were, so that a later write
    // does not switch the instrument's gas off because one read failed.
    const bool enable = iObj->Change_GasEnable(0);
    const bool point = iObj->Change_GasPoint(0);
    ParseGasDescriptor(QString(18, QLatin1Char('*')), *iObj, 0);
    iObj->setChange_GasEnable(0, enable);
    iObj->setChange_GasPoint(0, point);
    return false;
}

// ---- Clock, pump and small commands ----

bool uclKtif::SetDateTime(const QDateTime& vData) {
    setTickCount(0);
    return SendAndWait(LinkStatus::WaitWrite,
                       QStringLiteral("HC,W,") + vData.toString(QStringLiteral("yyMMddHHmmss")));
}

bool uclKtif::SetPump(bool Values) {
    return SendAndWait(LinkStatus::WaitWrite, QStringLiteral("BP,W,") + (Values ? "1" : "0"));
}

bool uclKtif::Lp(clsInstrument* iObj) {
    if (!iObj) return false;
    setResult(true);
    return SendAndWait(LinkStatus::WaitWrite, QStringLiteral("LP,W,") + WriteText::Decimal(iObj->HcMode()));
}

bool uclKtif::LpR(clsInstrument* iObj) {
    if (!iObj) return false;
    setResult(true);
    setInstrument(iObj);
    return SendAndWait(LinkStatus::WaitRead, QStringLiteral("LP,R,"));
}

bool uclKtif::Dw() {
    setResult(true);
    return SendAndWait(LinkStatus::WaitWrite, QStringLiteral("DW,W,"));
}

bool uclKtif::AlarmTest(qint16 typ) {
    // An action, not a setting: the record's RA stays what was read, so no later write sends
    // a test code back as a setting.
    return SendAndWait(LinkStatus::WaitWrite, QStringLiteral("RA,W,") + WriteText::Hex2(typ));
}

bool uclKtif::SetCheckData() {
    setTickCount(0);
    return SendAndWait(LinkStatus::WaitWrite, QStringLiteral("XH,E,"));
}

// ---- Data clears and defaults ----

bool uclKtif::ClearSequence(const QString& code, int confirmState, const QString& finished,
                            const QString& failed) {
    setResult(true);
    setCancel(false);
    AddLog(QStringLiteral("--- Data Remove Start Sequence---"));
    bool result = SendAndWait(LinkStatus::WaitWrite, code + QStringLiteral(",W,"));
    if (result) {
        Context().WriteConfirmed = false;
        // The instrument answers NAK until the memory is cleared. Cancel stops the polling.
        for (;;) {
            if (!PauseTicks(kFiveSeconds) || !SendAndWait(confirmState, code + QStringLiteral(",C,"))) {
                result = false;
                break;
            }
            if (Context().WriteConfirmed) break;
        }
    }
    AddLog(result ? finished : failed);
    return result;
}

bool uclKtif::BodyDataClear() {
    return ClearSequence(QStringLiteral("XC"), LinkStatus::WaitWrite,
                         QStringLiteral("--- Data Remove Finished---.\r\n"),
                         QStringLiteral("--- Data Remove Failed---.\r\n"));
}

bool uclKtif::PowerDataClear() {
    return ClearSequence(QStringLiteral("XY"), LinkStatus::WaitWrite,
                         QStringLiteral("--- Data Remove Finished---.\r\n"),
                         QStringLiteral("--- Data Remove Failed---.\r\n"));
}

bool uclKtif::DefaultInstrument() {
    return ClearSequence(QStringLiteral("UX"), LinkStatus::WaitRead, QStringLiteral("DEFAULT finished"),
                         QStringLiteral("DEFAULT failed"));
}

// ---- Power-off ----

bool uclKtif::BodyPowerOff() {
    setResult(true);
    AddLog(QStringLiteral("---Auto Power OFF Start Sequence---.\r\n"));
    SendAndWait(LinkStatus::WaitWrite, QStringLiteral("RO,W,"));
    if (SerialTransport()->IsOpen()) SerialTransport()->Close();
    IrdaTransport()->Close();
    setTickCount(0);
    WaitWhile([this] { return TickCount() < kFiveSeconds; });
    setMode(LinkMode::Off);
    setStatus(LinkStatus::NotConnected);
    // The next instrument connects through IrDA on its own; a serial port is reopened by the
    // owner's port detection.
    if (!SerialComm()) IrdaTransport()->Open();
    AddLog(QStringLiteral("---Auto Power OFF Finished---.\r\n"));
    return true;
}

// ---- Latest calibration and bump records ----

bool uclKtif::ReadHistory(const QString& command, clsInstrument* iObj) {
    setInstrument(iObj);
    if (!iObj) return false;
    setResult(true);
    const bool answered = SendAndWait(LinkStatus::WaitRead, command, Relay(*iObj, &uclKtif::InterMessage));
    if (!answered || !Result()) {
        setStatus(LinkStatus::Idle);
        return false;
    }
    return true;
}

bool uclKtif::GetLatestHistory(clsInstrument* iObj) {
    return ReadHistory(QStringLiteral("SO,R,"), iObj);
}

bool uclKtif::GetLatestBumpHistory(clsInstrument* iObj) {
    return ReadHistory(QStringLiteral("BO,R,"), iObj);
}
