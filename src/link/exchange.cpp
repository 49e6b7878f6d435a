// The exchange engine: sending, the engine tick (connect probes, time-outs, re-sends, IrDA
// keep-alive), the receive path and the block loop, the reading poll and the event-loop waits.
#include "link/exchange.h"

#include "link/irda_transport.h"
#include "link/serial_transport.h"
#include "model/datetime.h"

#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <iterator>

namespace {

const QString kNoResponse = QStringLiteral("17-Series No Response. Check Port,Cable And Power.\r\n");

bool IsWaiting(int status) {
    return status == LinkStatus::ListDump || status == LinkStatus::WaitRead ||
           status == LinkStatus::WaitWrite || status == LinkStatus::Binary;
}

// Actions: zero, span, the data clears, the defaults and the alarm test must never run twice,
// since a lost answer does not mean they were not carried out.
bool NeverResent(const QString& frame) {
    for (const char* command : {"UX,W", "XC,W", "XY,W", "SZ,W", "S1,W", "RA,W"})
        if (frame.contains(QLatin1String(command))) return true;
    return false;
}

} // namespace

QString DescribeFailure(const ExchangeFailure& failure) {
    // One text per ExchangeFault, in its order; %1 is the command.
    static const char* const kTexts[] = {
        "%1 did not complete",
        "no answer to %1",
        "the instrument refused %1",
        "the instrument's answer to %1 was not the expected reply",
        "the reply to %1 arrived with wrong check characters",
        "a line error during %1",
        "the port was lost during %1",
        "%1 was cancelled",
        "the instrument did not confirm %1",
        "%1 was not sent: the value does not fit its field",
    };
    static_assert(std::size(kTexts) == size_t(ExchangeFault::Unfit) + 1);
    const QString& c = failure.Command.isEmpty() ? QStringLiteral("the last command") : failure.Command;
    const auto index = size_t(failure.Cause);
    return index < std::size(kTexts) ? QString::fromLatin1(kTexts[index]).arg(c) : c;
}

ExchangeEngine::ExchangeEngine(LinkEvents& events)
    : Parse(&ParseResponse)
    , events_(events)
    , log_(QDir::currentPath()) {
    tickTimer_.setInterval(100);
    connect(&tickTimer_, &QTimer::timeout, this, &ExchangeEngine::EngineTick);
    tickTimer_.start();
    pollTimer_.setInterval(1000);
    connect(&pollTimer_, &QTimer::timeout, this, &ExchangeEngine::DenstyTick);
}

ExchangeEngine::~ExchangeEngine() {
    tickTimer_.stop();
    pollTimer_.stop();
    // The transports go first: their events must not reach a half-destroyed engine.
    if (serial_) serial_->disconnect(this);
    if (irda_) irda_->disconnect(this);
    serial_.reset();
    irda_.reset();
}

void ExchangeEngine::setCancel(bool value) {
    cancel_ = value;
    emit events_.CancelChanged(value);
}

void ExchangeEngine::setTimerEnabled(bool on) {
    timerEnabled_ = on;
    if (on)
        tickTimer_.start();
    else
        tickTimer_.stop();
}

void ExchangeEngine::setStatus(int value) {
    if (status_ == value) return;
    if (value == LinkStatus::Failed)
        lastFailure_ = {problem_ == ExchangeFault::None ? ExchangeFault::NoAnswer : problem_,
                        exchangeCommand_};
    else if (value == LinkStatus::Cancelled)
        lastFailure_ = {ExchangeFault::Cancelled, exchangeCommand_};
    status_ = value;
    emit events_.StatusChanged(value);
}

void ExchangeEngine::setMode(LinkMode mode) {
    mode_ = mode;
    context_.Connected = mode == LinkMode::Connected;
}

void ExchangeEngine::setRunDensty(bool on) {
    if (on && !pollTimer_.isActive()) {
        pollTimer_.start();
        tickCount_ = 0;
    } else if (!on && pollTimer_.isActive()) {
        // Let an outstanding reading finish (or be timed out by the poll) before stopping.
        WaitWhileStatus(LinkStatus::WaitRead);
        pollTimer_.stop();
    }
}

// ---- Sending ----

void ExchangeEngine::DataSend(const QString& Datas, bool InitFlag) {
    // A peer that answers from inside the write is heard once the send is complete.
    RunSection([&] { SendBody(Datas, InitFlag); });
}

void ExchangeEngine::SendBody(const QString& Datas, bool InitFlag) {
    receiveBuffer_.clear();
    const bool written = ActiveTransport()->Send(Datas.toLatin1());
    emit events_.StsTransmit();
    receivedSinceSend_ = false;
    lastFrame_ = Datas;
    context_.LastSentFrame = Datas;
    countdown_ = timeoutTicks_;
    if (InitFlag) {
        retryCount_ = 0;
        problem_ = ExchangeFault::None;
        lastFailure_ = {};
    }
    // Block requests carry on the exchange of the command that started the list.
    if (const QString command = Framing::CommandOf(Datas); !command.isEmpty()) exchangeCommand_ = command;
    // The time-out and re-sends handle it; the log keeps the technician informed.
    if (!written) AddLog(QStringLiteral("--- Send failed: port not open ---"));
}

// The one place that sends the last frame again: only while its answer is awaited, and never an
// action.
bool ExchangeEngine::ResendLast() {
    const bool awaited = status_ == LinkStatus::ListDump || status_ == LinkStatus::WaitRead ||
                         status_ == LinkStatus::WaitWrite;
    if (!awaited || NeverResent(lastFrame_)) return false;
    DataSend(lastFrame_, false);
    return true;
}

// ---- Engine tick ----

void ExchangeEngine::EngineTick() {
    // Line changes first, so that a port that just came up is probed on this very tick.
    serial_->PollModemLines();
    irda_->PollModemLines();
    RunSection([this] { TickBody(); });
}

void ExchangeEngine::TickBody() {
    ++tickCount_;
    if (mode_ == LinkMode::Connecting) {
        if (status_ != LinkStatus::WaitRead) {
            AddLog(QStringLiteral("---StartUp Connect Sequence Started---"));
            if (retryCount_ < retry_) {
                ++retryCount_;
                if (retryCount_ % 5 == 0 && retryCount_ > 1)
                    emit events_.ConnectRetry(qint16(retryCount_ / 5));
                setStatus(LinkStatus::WaitRead);
                DataSend(Framing::BuildFrame(QStringLiteral("RC,R,"), Ctl::EOT), false);
            } else {
                setStatus(LinkStatus::NotConnected);
                setMode(LinkMode::Off);
                lineErrors_ = 0;
                emit events_.AlarmMessage(kNoResponse);
            }
            tickCount_ = 0;
        } else if (tickCount_ > 10) {
            setStatus(LinkStatus::NotConnected);
            lineErrors_ = 0;
            tickCount_ = 0;
        }
    } else if (mode_ == LinkMode::Connected) {
        if (countdown_ > 0) {
            --countdown_;
        } else if (retryCount_ < retry_) {
            ++retryCount_;
            switch (status_) {
            case LinkStatus::ListDump:
                if (lastFrame_.endsWith(Ctl::EOT))
                    ResendLast();
                else
                    DataSend(Framing::BuildFrame(Ctl::NAK + lastFrame_.mid(5, 5), Ctl::ETB), false);
                break;
            case LinkStatus::WaitRead:
            case LinkStatus::WaitWrite:
                ResendLast();
                break;
            case LinkStatus::Binary:
                problem_ = ExchangeFault::NoAnswer;
                AddLog(QStringLiteral("= timeout ="));
                binaryRetry_ = true;
                setCancel(true);
                break;
            default:
                break;
            }
        } else if (status_ == LinkStatus::Cancelled) {
            setStatus(LinkStatus::Idle);
        } else if (status_ != LinkStatus::Idle && status_ != LinkStatus::Done) {
            setStatus(LinkStatus::Failed);
            receivedSinceSend_ = false;
        }
    }

    if (keepAliveCountdown_ < 1) {
        irda_->Service();
        keepAliveCountdown_ = keepAliveReload_;
    } else {
        --keepAliveCountdown_;
    }
    emit events_.Ticked(tickCount_);
}

void ExchangeEngine::DenstyTick() {
    if (status_ == LinkStatus::Idle || status_ == LinkStatus::Done) {
        setStatus(LinkStatus::WaitRead);
        retryCount_ = 0;
        DataSend(Framing::BuildFrame(QStringLiteral("DN,R,"), Ctl::EOT), true);
    } else if (status_ == LinkStatus::WaitRead) {
        AddLog(QStringLiteral("--- Current reading download time out.Date= %1 ---\r\n").arg(DateText()));
        setStatus(LinkStatus::Idle);
    }
}

// ---- Waits ----

void ExchangeEngine::WaitWhile(const std::function<bool()>& waiting) {
    if (!waiting()) return;
    QEventLoop loop;
    auto check = [&] {
        if (!waiting()) loop.quit();
    };
    connect(&events_, &LinkEvents::StatusChanged, &loop, check);
    connect(&events_, &LinkEvents::CancelChanged, &loop, check);
    connect(&events_, &LinkEvents::Ticked, &loop, check);
    loop.exec();
}

void ExchangeEngine::WaitWhileStatus(int waitingValue) {
    WaitWhile([this, waitingValue] { return status_ == waitingValue; });
}

void ExchangeEngine::WaitTicks(int ticks) {
    int seen = 0;
    QObject counter;
    connect(&events_, &LinkEvents::Ticked, &counter, [&seen] { ++seen; });
    WaitWhile([&seen, ticks] { return seen < ticks; });
}

// ---- Transports ----

void ExchangeEngine::setTransport(std::unique_ptr<Transport> transport) {
    if (!transport) return;
    std::unique_ptr<Transport>& slot = transport->Kind() == TransportKind::Irda ? irda_ : serial_;
    if (slot) {
        slot->disconnect(this);
        slot->Close();
    }
    slot = std::move(transport);
    Transport* port = slot.get();
    port->setTrafficLog(&log_);
    connect(port, &Transport::CommEvent, this, [this, port](int code) { OnCommEvent(port, code); });
}

void ExchangeEngine::setIrdaEndpoint(const QString& hostPort) {
    irdaEndpoint_ = hostPort;
    auto* socket = dynamic_cast<IrdaSocketTransport*>(irda_.get());
    if (!socket) {
        setTransport(std::make_unique<IrdaSocketTransport>());
        socket = static_cast<IrdaSocketTransport*>(irda_.get());
    }
    socket->setEndpoint(hostPort);
}

bool ExchangeEngine::IrdaActive() const {
    return irda_->Available() && !serialComm_;
}

Transport* ExchangeEngine::ActiveTransport() const {
    return IrdaActive() ? irda_.get() : serial_.get();
}

// ---- Sections ----

void ExchangeEngine::OnCommEvent(Transport* source, int code) {
    if (MustQueue()) {
        pendingEvents_.emplace_back(source, code);
        return;
    }
    RunSection([this, source, code] {
        if (code == CommCode::Receive)
            Arrival(*source);
        else if (source->Kind() == TransportKind::Irda)
            IrdaEvent(*source, code);
        else
            SerialEvent(*source, code);
    });
}

// One arrival or tick at a time: an event raised from inside one (a peer answering at once)
// waits its turn. An event arriving in a nested event loop that a signal handler runs (a message
// box) is processed there, as it would be while an operation waits.
bool ExchangeEngine::MustQueue() const {
    return sectionLevel_ >= 0 && QThread::currentThread()->loopLevel() <= sectionLevel_;
}

void ExchangeEngine::RunSection(const std::function<void()>& body) {
    const int parent = sectionLevel_;
    sectionLevel_ = QThread::currentThread()->loopLevel();
    // Nothing may escape into the event loop.
    try {
        body();
    } catch (const std::exception& error) {
        AddLog(QStringLiteral("<<< Link error: %1 >>>").arg(QString::fromLocal8Bit(error.what())));
    } catch (...) {
        AddLog(QStringLiteral("<<< Link error >>>"));
    }
    sectionLevel_ = parent;
    if (parent < 0 || QThread::currentThread()->loopLevel() > parent) DrainPending();
}

void ExchangeEngine::DrainPending() {
    if (draining_) return; // the drain further up the stack takes them in order
    draining_ = true;
    while (!pendingEvents_.empty() && !MustQueue()) {
        const auto [source, code] = pendingEvents_.front();
        pendingEvents_.erase(pendingEvents_.begin());
        // A transport replaced meanwhile has nothing more to say.
        if (source == serial_.get() || source == irda_.get()) OnCommEvent(source, code);
    }
    draining_ = false;
}

// ---- Receive path ----

void ExchangeEngine::Arrival(Transport& port) {
    emit events_.StsTransmit();
    receivedSinceSend_ = true;
    const bool binary = status_ == LinkStatus::Binary;
    const QByteArray bytes = port.Receive();
    if (binary && port.KeepsBinaryBlocks()) {
        // The IrDA control stores the block whatever Cancel says; the dump loop reads Cancel.
        ReceiveBinary(port, bytes);
    } else {
        lineErrors_ = 0;
        if (!binary) receiveBuffer_ += QString::fromLatin1(bytes);
        if (cancel_) {
            setStatus(LinkStatus::Cancelled);
            receiveBuffer_.clear();
        } else {
            if (binary) ReceiveBinary(port, bytes);
            BlockLoop();
        }
    }
    if (port.ReportsIdle()) emit events_.StsIdle();
}

void ExchangeEngine::ReceiveBinary(Transport& port, const QByteArray& data) {
    // Bytes beyond the block would land in the next block's place in the image: drop them.
    const qint32 room = qMax(0, Bin.Length - Bin.Received);
    const QByteArray piece = data.left(room);
    if (piece.size() < data.size())
        AddLog(QStringLiteral("--- %1 bytes beyond the block discarded ---").arg(data.size() - piece.size()));
    if (Bin.Received == 0) Bin.Bytes.clear();
    Bin.Bytes += piece;
    Bin.Received += piece.size();
    if (Bin.Received < Bin.Length) return;
    // The image gets whole blocks only: a block cut short, or a refusal frame in its place,
    // leaves the previous contents there.
    bool stored = false;
    if (port.KeepsBinaryBlocks() && !port.ImageFile().isEmpty()) {
        stored = port.StoreImageBlock(Bin.Offset, Bin.Bytes);
    } else {
        stored = Transport::WriteAt(Bin.Path, Bin.Offset, Bin.Bytes);
        Bin.Offset += Bin.Bytes.size();
    }
    // An image that misses a block is no dump: stop here rather than ask for the rest.
    if (!stored) {
        AddLog(QStringLiteral("--- Image write failed: %1 ---").arg(Bin.Path));
        Bin.WriteFailed = true;
    }
    Bin.Bytes.clear();
    setStatus(stored ? LinkStatus::Done : LinkStatus::Failed);
}

bool ExchangeEngine::RunParse(QString& block) {
    context_.Connected = mode_ == LinkMode::Connected;
    bool accepted = false;
    try {
        accepted = Parse && Parse(block, context_, *this);
    } catch (const std::exception& error) {
        AddLog(QStringLiteral("<<< Parse error: %1 >>>").arg(QString::fromLocal8Bit(error.what())));
        accepted = false;
    }
    if (context_.Connected && mode_ != LinkMode::Connected) {
        keepAliveReload_ = 5;
        setMode(LinkMode::Connected);
    }
    return accepted;
}

void ExchangeEngine::BlockLoop() {
    for (;;) {
        if (Framing::BlockEnd(receiveBuffer_) < 0) {
            if (Framing::LineEndOnly(receiveBuffer_)) LineEndOnly();
            return;
        }
        currentBlock_ = Framing::CutBlock(receiveBuffer_);
        const QChar terminator = currentBlock_.back();

        // Line noise can change a value without breaking the frame; a block whose check
        // characters do not match is refused like any other bad reply, so it is asked again.
        const bool intact = Framing::CheckCharactersMatch(currentBlock_);
        if (!intact) AddLog(QStringLiteral("<<< Check error >>>"));
        const bool nak = Framing::IsRefusal(currentBlock_);
        if (intact && RunParse(currentBlock_)) {
            if (terminator == Ctl::EOT)
                setStatus(LinkStatus::Done);
            else
                Acknowledge();
            continue;
        }
        // A refusal is NAK; anything else refused is a reply that was not the one expected.
        if (IsWaiting(status_))
            problem_ = !intact ? ExchangeFault::BadCheck
                       : nak   ? ExchangeFault::Refused
                               : ExchangeFault::BadReply;
        if (retryCount_ >= retry_) {
            setStatus(LinkStatus::Failed);
            continue;
        }
        ++retryCount_;
        if (status_ == LinkStatus::WaitRead || status_ == LinkStatus::WaitWrite)
            ResendLast();
        else
            DataSend(Framing::BlockRequest(Ctl::NAK, lastFrame_), false);
    }
}

void ExchangeEngine::LineEndOnly() {
    receiveBuffer_.clear(); // nothing in it is a reply
    // A stray line end while nothing is awaited answers nothing.
    if (!IsWaiting(status_)) return;
    problem_ = ExchangeFault::BadReply;
    if (retryCount_ < retry_) {
        ++retryCount_;
        if (retryCount_ > 1) emit events_.ConnectRetry(retryCount_);
        ResendLast();
        return;
    }
    setStatus(LinkStatus::Failed);
}

void ExchangeEngine::Acknowledge() {
    // Sending clears the receive buffer, but blocks that arrived together with this one are
    // still to be processed.
    const QString rest = receiveBuffer_;
    DataSend(Framing::BlockRequest(Ctl::ACK, lastFrame_), true);
    receiveBuffer_ = rest + receiveBuffer_;
}

void ExchangeEngine::RaiseOnConnect() {
    keepAliveReload_ = 5;
    if (mode_ == LinkMode::Connected) return;
    setMode(LinkMode::Connected);
    emit events_.OnConnect();
}

// ---- Line events ----

void ExchangeEngine::LineError(const QString& message, int newStatus) {
    ++lineErrors_;
    problem_ = ExchangeFault::LineError;
    AddLog(message + DateText());
    if (newStatus >= 0) setStatus(newStatus);
}

void ExchangeEngine::SerialEvent(Transport& port, int code) {
    const int failedIfWaiting = IsWaiting(status_) ? LinkStatus::Failed : LinkStatus::Done;
    switch (code) {
    case CommCode::CtsChange:
    case CommCode::DsrChange:
        if (port.ModemStatus() & (ModemCts | ModemDsr)) {
            setMode(LinkMode::Connecting);
            retryCount_ = 0;
            return;
        }
        if (!port.IsOpen() && !port.LastError().isEmpty())
            AddLog(QStringLiteral("Port Lost. %1 Date = %2").arg(port.LastError(), DateText()));
        problem_ = ExchangeFault::PortLost;
        setMode(LinkMode::Off);
        // An exchange still waiting has failed; it must not read as a success.
        setStatus(failedIfWaiting);
        retryCount_ = 0;
        emit events_.OnDisconnect();
        return;
    case CommCode::Break:
        return LineError(QStringLiteral("Break Signal Found. Date = "), -1);
    case CommCode::Frame:
        return LineError(QStringLiteral("Flame Error. Date = "), LinkStatus::Failed);
    case CommCode::Overrun:
        return LineError(QStringLiteral("Port Over Run. Date = "), LinkStatus::Failed);
    case CommCode::RxOver:
        return LineError(QStringLiteral("Receive Buffer Over Flow. Date = "), LinkStatus::Failed);
    case CommCode::RxParity:
        return LineError(QStringLiteral("Parity Error. Date = "), LinkStatus::Failed);
    case CommCode::TxFull:
        if (mode_ == LinkMode::Connecting) return;
        return LineError(QStringLiteral("Send Buffer Over Flow. Date = "), failedIfWaiting);
    case CommCode::DcbError:
        return LineError(QStringLiteral("Device Control Memory Error. Date = "), failedIfWaiting);
    default:
        return;
    }
}

void ExchangeEngine::IrdaEvent(Transport& port, int code) {
    switch (code) {
    case CommCode::IrdaConnect:
        if (mode_ != LinkMode::Off) return;
        AddLog(QStringLiteral("17-Series ...Conneted. Date = ") + DateText());
        retryCount_ = 0;
        receiveBuffer_.clear();
        tickCount_ = 0;
        setMode(LinkMode::Connecting);
        return;
    case CommCode::IrdaSocketError:
        problem_ = ExchangeFault::LineError;
        setStatus(LinkStatus::Failed);
        ++lineErrors_;
        AddLog(QStringLiteral("Soket Error[%1](%2)").arg(DateText()).arg(port.ErrorNumber()));
        emit events_.IrDAError(port.ErrorNumber());
        return;
    default:
        problem_ = ExchangeFault::LineError;
        setStatus(LinkStatus::Failed);
        ++lineErrors_;
        AddLog(QStringLiteral("IrDA Error[%1][%2] (%3)").arg(DateText()).arg(code).arg(port.ErrorNumber()));
        return;
    }
}
