// The link engine: properties, framing, the engine tick, receive processing and the block loop,
// the reading poll and the event-loop waits.
#include "link/ktif.h"

#include "link/irda_transport.h"
#include "link/serial_transport.h"
#include "model/datetime.h"

#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <stdexcept>

namespace {

const QString kNoResponse = QStringLiteral("17-Series No Response. Check Port,Cable And Power.\r\n");

bool IsWaiting(int status) {
    return status == LinkStatus::ListDump || status == LinkStatus::WaitRead ||
           status == LinkStatus::WaitWrite || status == LinkStatus::Binary;
}

} // namespace

QString DescribeFailure(const ExchangeFailure& failure) {
    const QString& c = failure.Command.isEmpty() ? QStringLiteral("the last command") : failure.Command;
    switch (failure.Cause) {
    case ExchangeFault::None:
        return QStringLiteral("%1 did not complete").arg(c);
    case ExchangeFault::NoAnswer:
        return QStringLiteral("no answer to %1").arg(c);
    case ExchangeFault::Refused:
        return QStringLiteral("the instrument refused %1").arg(c);
    case ExchangeFault::BadReply:
        return QStringLiteral("the instrument's answer to %1 was not the expected reply").arg(c);
    case ExchangeFault::BadCheck:
        return QStringLiteral("the reply to %1 arrived with wrong check characters").arg(c);
    case ExchangeFault::LineError:
        return QStringLiteral("a line error during %1").arg(c);
    case ExchangeFault::PortLost:
        return QStringLiteral("the port was lost during %1").arg(c);
    case ExchangeFault::Cancelled:
        return QStringLiteral("%1 was cancelled").arg(c);
    case ExchangeFault::NotConfirmed:
        return QStringLiteral("the instrument did not confirm %1").arg(c);
    case ExchangeFault::Unfit:
        return QStringLiteral("%1 was not sent: the value does not fit its field").arg(c);
    }
    return c;
}

uclKtif::uclKtif(QObject* parent)
    : QObject(parent)
    , Parse(&ParseResponse)
    , ownRecord_(std::make_unique<clsInstrument>())
    , log_(QDir::currentPath()) {
    context_.Instrument = ownRecord_.get();

    auto serial = std::make_unique<SerialPortTransport>();
    serial->setSettings(QStringLiteral("115200,n,8,1"));
    setTransport(std::move(serial));
    setTransport(std::make_unique<IrdaSocketTransport>());

    // Persisted defaults, applied to the serial port. Port number 4 is only reported: it names
    // no device until a port is chosen.
    serial_->setDTREnable(false);
    serial_->setRTSEnable(false);
    serial_->setSettings(QStringLiteral("9600,n,8,1"));

    tickTimer_.setInterval(100);
    connect(&tickTimer_, &QTimer::timeout, this, &uclKtif::EngineTick);
    tickTimer_.start();
    pollTimer_.setInterval(1000);
    connect(&pollTimer_, &QTimer::timeout, this, &uclKtif::DenstyTick);
}

uclKtif::~uclKtif() {
    tickTimer_.stop();
    pollTimer_.stop();
    // The transports go first: their events must not reach a half-destroyed link.
    if (serial_) serial_->disconnect(this);
    if (irda_) irda_->disconnect(this);
    serial_.reset();
    irda_.reset();
}

// ---- Properties ----

qint16 uclKtif::Timeout() const {
    return static_cast<qint16>(timeoutTicks_ / 10);
}

void uclKtif::setTimeout(qint16 seconds) {
    timeoutTicks_ = seconds < 0 ? 0 : qint32(seconds) * 10;
}

void uclKtif::setCancel(bool value) {
    cancel_ = value;
    emit CancelChanged(value);
}

qint16 uclKtif::CommPort() const {
    return ActiveTransport()->PortNumber();
}
void uclKtif::setCommPort(qint16 number) {
    serial_->setPortNumber(number);
}
QString uclKtif::PortName() const {
    return serial_->PortName();
}
void uclKtif::setPortName(const QString& device) {
    serial_->setPortName(device);
}

bool uclKtif::PortOpen() const {
    return ActiveTransport()->IsOpen();
}

void uclKtif::setPortOpen(bool open) {
    Transport* port = ActiveTransport();
    if (!open) {
        port->Close();
        return;
    }
    if (port->IsOpen()) return;
    if (!port->Open())
        AddLog(QStringLiteral("Port Open Error. %1 Date = %2").arg(port->LastError(), DateText()));
}

bool uclKtif::DTREnable() const {
    return ActiveTransport()->DTREnable();
}
void uclKtif::setDTREnable(bool on) {
    ActiveTransport()->setDTREnable(on);
}
bool uclKtif::RTSEnable() const {
    return ActiveTransport()->RTSEnable();
}
void uclKtif::setRTSEnable(bool on) {
    ActiveTransport()->setRTSEnable(on);
}
qint16 uclKtif::Handshaking() const {
    return ActiveTransport()->Handshaking();
}
void uclKtif::setHandshaking(qint16 mode) {
    ActiveTransport()->setHandshaking(mode);
}
QString uclKtif::Settings() const {
    return ActiveTransport()->Settings();
}

void uclKtif::setSettings(const QString& text) {
    if (!ActiveTransport()->setSettings(text))
        AddLog(QStringLiteral("Invalid Port Settings \"%1\". Date = %2").arg(text, DateText()));
}

qint32 uclKtif::FactCal(int index) const {
    if (index < 0 || index >= int(factCal_.size())) throw std::out_of_range("FactCal index out of range");
    return factCal_[index];
}

void uclKtif::setFactCal(int index, qint32 value) {
    if (index < 0 || index >= int(factCal_.size())) throw std::out_of_range("FactCal index out of range");
    factCal_[index] = value;
}

void uclKtif::setInstrument(clsInstrument* record) {
    context_.Instrument = record ? record : ownRecord_.get();
}

void uclKtif::setTimerEnabled(bool on) {
    timerEnabled_ = on;
    if (on)
        tickTimer_.start();
    else
        tickTimer_.stop();
}

void uclKtif::setStatus(int value) {
    if (status_ == value) return;
    if (value == LinkStatus::Failed)
        lastFailure_ = {problem_ == ExchangeFault::None ? ExchangeFault::NoAnswer : problem_,
                        exchangeCommand_};
    else if (value == LinkStatus::Cancelled)
        lastFailure_ = {ExchangeFault::Cancelled, exchangeCommand_};
    status_ = value;
    emit StatusChanged(value);
}

void uclKtif::setRunDensty(bool on) {
    if (on && !pollTimer_.isActive()) {
        pollTimer_.start();
        tickCount_ = 0;
    } else if (!on && pollTimer_.isActive()) {
        // Let an outstanding reading finish (or be timed out by the poll) before stopping.
        WaitWhileStatus(LinkStatus::WaitRead);
        pollTimer_.stop();
    }
}

static bool StatusTextIsZero(const QString& text, int index) {
    return text.size() == 1 && index >= 0 && index <= 4 && index < text.size() &&
           text[index] == QLatin1Char('0');
}

bool uclKtif::ZeroStatus(int index) const {
    return StatusTextIsZero(context_.ZeroStatus, index);
}
bool uclKtif::SpanStatus(int index) const {
    return StatusTextIsZero(context_.SpanStatus, index);
}

void uclKtif::setMode(LinkMode mode) {
    mode_ = mode;
    context_.Connected = mode == LinkMode::Connected;
}

// ---- Framing and sending ----

QString uclKtif::CheckCharacters(QStringView stxToEtx) {
    // The check covers the bytes on the line, so compute it over the Latin-1 form.
    unsigned sum = 0;
    for (char byte : stxToEtx.toLatin1())
        sum += static_cast<unsigned char>(byte);
    return QStringLiteral("%1").arg((256 - sum % 256) % 256, 2, 16, QLatin1Char('0')).toUpper();
}

QString uclKtif::BuildFrame(const QString& text, QChar terminator) {
    const QString frame = Ctl::STX + QStringLiteral("0001") + text + Ctl::ETX;
    return frame + CheckCharacters(frame) + terminator;
}

void uclKtif::DataSend(const QString& Datas, bool InitFlag) {
    // A peer that answers from inside the write is heard once the send is complete.
    RunSection([&] { SendBody(Datas, InitFlag); });
}

void uclKtif::SendBody(const QString& Datas, bool InitFlag) {
    receiveBuffer_.clear();
    Transport* port = ActiveTransport();
    const QByteArray bytes = Datas.toLatin1();
    bool written = false;
    if (port->Kind() == TransportKind::Irda) {
        const qint32 saved = port->ReceiveLength();
        port->setReceiveLength(0);
        written = port->Write(bytes);
        port->setReceiveLength(saved);
    } else {
        written = port->Write(bytes);
    }
    emit StsTransmit();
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
    if (const QString command = CommandOf(Datas); !command.isEmpty()) exchangeCommand_ = command;
    AddLog(QStringLiteral("W : ") + TrafficLog::RenderControls(Datas));
    // The time-out and re-sends handle it; the log keeps the technician informed.
    if (!written) AddLog(QStringLiteral("--- Send failed: port not open ---"));
}

bool uclKtif::DisConnect() {
    tickCount_ = 0;
    setStatus(LinkStatus::Idle);
    return false;
}

void uclKtif::AddLog(const QString& text) {
    log_.AddLog(text);
}

QString uclKtif::DateText() {
    return ::DateText();
}

bool uclKtif::NeverResent(const QString& frame) {
    // Actions: zero, span, the data clears, the defaults and the alarm test must never run twice.
    for (const char* command : {"UX,W", "XC,W", "XY,W", "SZ,W", "S1,W", "RA,W"})
        if (frame.contains(QLatin1String(command))) return true;
    return false;
}

// The one place that sends the last frame again: only while its answer is awaited, and never an
// action, whose lost answer does not mean it was not carried out.
bool uclKtif::ResendLast() {
    const bool awaited = status_ == LinkStatus::ListDump || status_ == LinkStatus::WaitRead ||
                         status_ == LinkStatus::WaitWrite;
    if (!awaited || NeverResent(lastFrame_)) return false;
    DataSend(lastFrame_, false);
    return true;
}

QString uclKtif::CommandOf(const QString& frame) {
    // STX, "0001", then "XP,R" for a command; an ACK or NAK there makes it a block request.
    if (frame.size() < 10 || frame.at(0) != Ctl::STX || frame.at(7) != QLatin1Char(',')) return {};
    const QChar first = frame.at(5);
    if (!first.isLetterOrNumber()) return {};
    return frame.mid(5, 4);
}

QString uclKtif::AckNakFrame(QChar lead) const {
    // The request repeats characters 6 to 10 of the last frame (6 to 12 for "IH").
    const int length = lastFrame_.contains(QLatin1String("IH")) ? 7 : 5;
    return BuildFrame(lead + lastFrame_.mid(5, length), Ctl::ETB);
}

// ---- Engine tick ----

void uclKtif::EngineTick() {
    // Line changes first, so that a port that just came up is probed on this very tick.
    serial_->PollModemLines();
    irda_->PollModemLines();
    RunSection([this] { TickBody(); });
}

void uclKtif::TickBody() {
    ++tickCount_;
    if (mode_ == LinkMode::Connecting) {
        if (status_ != LinkStatus::WaitRead) {
            AddLog(QStringLiteral("---StartUp Connect Sequence Started---"));
            if (retryCount_ < retry_) {
                ++retryCount_;
                if (retryCount_ % 5 == 0 && retryCount_ > 1) emit ConnectRetry(qint16(retryCount_ / 5));
                setStatus(LinkStatus::WaitRead);
                DataSend(BuildFrame(QStringLiteral("RC,R,"), Ctl::EOT), false);
            } else {
                setStatus(LinkStatus::NotConnected);
                setMode(LinkMode::Off);
                lineErrors_ = 0;
                emit AlarmMessage(kNoResponse);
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
                    DataSend(BuildFrame(Ctl::NAK + lastFrame_.mid(5, 5), Ctl::ETB), false);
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
    emit Ticked(tickCount_);
}

void uclKtif::DenstyTick() {
    if (status_ == LinkStatus::Idle || status_ == LinkStatus::Done) {
        setStatus(LinkStatus::WaitRead);
        retryCount_ = 0;
        DataSend(BuildFrame(QStringLiteral("DN,R,"), Ctl::EOT), true);
    } else if (status_ == LinkStatus::WaitRead) {
        AddLog(QStringLiteral("--- Current reading download time out.Date= %1 ---\r\n").arg(DateText()));
        setStatus(LinkStatus::Idle);
    }
}

// ---- Waits ----

void uclKtif::WaitWhile(const std::function<bool()>& waiting) {
    if (!waiting()) return;
    QEventLoop loop;
    auto check = [&] {
        if (!waiting()) loop.quit();
    };
    connect(this, &uclKtif::StatusChanged, &loop, check);
    connect(this, &uclKtif::CancelChanged, &loop, check);
    connect(this, &uclKtif::Ticked, &loop, check);
    loop.exec();
}

void uclKtif::WaitWhileStatus(int waitingValue) {
    WaitWhile([this, waitingValue] { return status_ == waitingValue; });
}

void uclKtif::WaitTicks(int ticks) {
    int seen = 0;
    QObject counter;
    connect(this, &uclKtif::Ticked, &counter, [&seen] { ++seen; });
    WaitWhile([&seen, ticks] { return seen < ticks; });
}

// ---- Transports ----

void uclKtif::AttachTransport(Transport* transport) {
    connect(transport, &Transport::CommEvent, this,
            [this, transport](int code) { OnCommEvent(transport, code); });
}

void uclKtif::setTransport(std::unique_ptr<Transport> transport) {
    if (!transport) return;
    std::unique_ptr<Transport>& slot = transport->Kind() == TransportKind::Irda ? irda_ : serial_;
    if (slot) {
        slot->disconnect(this);
        slot->Close();
    }
    slot = std::move(transport);
    AttachTransport(slot.get());
}

void uclKtif::setIrdaEndpoint(const QString& hostPort) {
    irdaEndpoint_ = hostPort;
    auto* socket = dynamic_cast<IrdaSocketTransport*>(irda_.get());
    if (!socket) {
        setTransport(std::make_unique<IrdaSocketTransport>());
        socket = static_cast<IrdaSocketTransport*>(irda_.get());
    }
    socket->setEndpoint(hostPort);
}

bool uclKtif::IrdaActive() const {
    return irda_->Available() && !serialComm_;
}

Transport* uclKtif::ActiveTransport() const {
    return IrdaActive() ? irda_.get() : serial_.get();
}

// ---- Receive processing ----

void uclKtif::OnCommEvent(Transport* source, int code) {
    if (MustQueue()) {
        pendingEvents_.emplace_back(source, code);
        return;
    }
    RunSection([this, source, code] {
        if (source->Kind() == TransportKind::Irda)
            IrdaEvent(source, code);
        else
            SerialEvent(source, code);
    });
}

// One arrival or tick at a time: an event raised from inside one (a peer answering at once)
// waits its turn. An event arriving in a nested event loop that a signal handler runs (a message
// box) is processed there, as it would be while an operation waits.
bool uclKtif::MustQueue() const {
    return sectionLevel_ >= 0 && QThread::currentThread()->loopLevel() <= sectionLevel_;
}

void uclKtif::RunSection(const std::function<void()>& body) {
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

void uclKtif::DrainPending() {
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

void uclKtif::LineError(const QString& message, int newStatus) {
    ++lineErrors_;
    problem_ = ExchangeFault::LineError;
    AddLog(message + DateText());
    if (newStatus >= 0) setStatus(newStatus);
}

void uclKtif::SerialEvent(Transport* port, int code) {
    switch (code) {
    case CommCode::Receive: {
        emit StsTransmit();
        receivedSinceSend_ = true;
        lineErrors_ = 0;
        receivedBytes_ = port->ReadAll();
        if (status_ != LinkStatus::Binary) receiveBuffer_ += QString::fromLatin1(receivedBytes_);
        if (cancel_) {
            setStatus(LinkStatus::Cancelled);
            receiveBuffer_.clear();
            return;
        }
        if (status_ == LinkStatus::Binary) ReceiveBinary(port, receivedBytes_);
        BlockLoop();
        return;
    }
    case CommCode::CtsChange:
    case CommCode::DsrChange:
        if (port->ModemStatus() & (ModemCts | ModemDsr)) {
            setMode(LinkMode::Connecting);
            retryCount_ = 0;
        } else {
            if (!port->IsOpen() && !port->LastError().isEmpty())
                AddLog(QStringLiteral("Port Lost. %1 Date = %2").arg(port->LastError(), DateText()));
            problem_ = ExchangeFault::PortLost;
            setMode(LinkMode::Off);
            // An exchange still waiting has failed; it must not read as a success.
            setStatus(IsWaiting(status_) ? LinkStatus::Failed : LinkStatus::Done);
            retryCount_ = 0;
            emit OnDisconnect();
        }
        return;
    case CommCode::Break:
        LineError(QStringLiteral("Break Signal Found. Date = "), -1);
        return;
    case CommCode::Frame:
        LineError(QStringLiteral("Flame Error. Date = "), LinkStatus::Failed);
        return;
    case CommCode::Overrun:
        LineError(QStringLiteral("Port Over Run. Date = "), LinkStatus::Failed);
        return;
    case CommCode::RxOver:
        LineError(QStringLiteral("Receive Buffer Over Flow. Date = "), LinkStatus::Failed);
        return;
    case CommCode::RxParity:
        LineError(QStringLiteral("Parity Error. Date = "), LinkStatus::Failed);
        return;
    case CommCode::TxFull:
        if (mode_ == LinkMode::Connecting) return;
        LineError(QStringLiteral("Send Buffer Over Flow. Date = "),
                  IsWaiting(status_) ? LinkStatus::Failed : LinkStatus::Done);
        return;
    case CommCode::DcbError:
        LineError(QStringLiteral("Device Control Memory Error. Date = "),
                  IsWaiting(status_) ? LinkStatus::Failed : LinkStatus::Done);
        return;
    default:
        return;
    }
}

void uclKtif::IrdaEvent(Transport* port, int code) {
    switch (code) {
    case CommCode::Receive:
        emit StsTransmit();
        receivedSinceSend_ = true;
        if (status_ == LinkStatus::Binary) {
            receivedBytes_ = port->ReadAll();
            ReceiveBinary(port, receivedBytes_);
        } else {
            lineErrors_ = 0;
            receivedBytes_ = port->ReadAll();
            receiveBuffer_ += QString::fromLatin1(receivedBytes_);
            if (cancel_) {
                setStatus(LinkStatus::Cancelled);
                receiveBuffer_.clear();
            } else {
                BlockLoop();
            }
        }
        emit StsIdle();
        return;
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
        AddLog(QStringLiteral("Soket Error[%1](%2)").arg(DateText()).arg(port->ErrorNumber()));
        emit IrDAError(port->ErrorNumber());
        return;
    default:
        problem_ = ExchangeFault::LineError;
        setStatus(LinkStatus::Failed);
        ++lineErrors_;
        AddLog(QStringLiteral("IrDA Error[%1][%2] (%3)").arg(DateText()).arg(code).arg(port->ErrorNumber()));
        return;
    }
}

void uclKtif::ReceiveBinary(Transport* port, const QByteArray& data) {
    // Bytes beyond the block would land in the next block's place in the image: drop them.
    const qint32 room = qMax(0, BinBlockLength - BinReceived);
    const QByteArray piece = data.left(room);
    if (piece.size() < data.size())
        AddLog(QStringLiteral("--- %1 bytes beyond the block discarded ---").arg(data.size() - piece.size()));
    if (BinReceived == 0) binBlock_.clear();
    binBlock_ += piece;
    BinReceived += piece.size();
    if (BinReceived < BinBlockLength) return;
    // The image gets whole blocks only: a block cut short, or a refusal frame in its place,
    // leaves the previous contents there.
    bool stored = false;
    if (port->Kind() == TransportKind::Irda && !port->ImageFile().isEmpty()) {
        stored = port->StoreImageBlock(BinOffset, binBlock_);
    } else {
        stored = Transport::WriteAt(binDumpPath_, BinOffset, binBlock_);
        BinOffset += binBlock_.size();
    }
    // An image that misses a block is no dump: stop here rather than ask for the rest.
    if (!stored) {
        AddLog(QStringLiteral("--- Image write failed: %1 ---").arg(binDumpPath_));
        BinWriteFailed = true;
    }
    binBlock_.clear();
    setStatus(stored ? LinkStatus::Done : LinkStatus::Failed);
}

bool uclKtif::RunParse(QString& block) {
    context_.Connected = Connected();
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

void uclKtif::BlockLoop() {
    for (;;) {
        const qsizetype etb = receiveBuffer_.indexOf(Ctl::ETB);
        const qsizetype eot = receiveBuffer_.indexOf(Ctl::EOT);
        if (etb < 0 && eot < 0) {
            // Only a line end arrived. A reply already under way (it began with STX) may
            // carry line ends between its lines: wait for its end instead.
            if (!receiveBuffer_.contains(Ctl::CR) || receiveBuffer_.contains(Ctl::STX)) return;
            receiveBuffer_.clear(); // nothing in it is a reply
            // A stray line end while nothing is awaited answers nothing.
            if (!IsWaiting(status_)) return;
            problem_ = ExchangeFault::BadReply;
            if (retryCount_ < retry_) {
                ++retryCount_;
                if (retryCount_ > 1) emit ConnectRetry(retryCount_);
                ResendLast();
                return;
            }
            setStatus(LinkStatus::Failed);
            return;
        }
        const qsizetype end = etb < 0 ? eot : eot < 0 ? etb : qMin(etb, eot);
        const QChar terminator = receiveBuffer_.at(end);
        currentBlock_ = receiveBuffer_.left(end + 1);
        receiveBuffer_.remove(0, end + 1);
        AddLog(QStringLiteral("R : ") + TrafficLog::RenderControls(currentBlock_));

        // Line noise can change a value without breaking the frame; a block whose check
        // characters do not match is refused like any other bad reply, so it is asked again.
        const bool intact = CheckCharactersMatch(currentBlock_);
        if (!intact) AddLog(QStringLiteral("<<< Check error >>>"));
        // NAK in the status place, or a bare NAK frame, is a refusal; anything else refused is a
        // reply that was not the one expected.
        const bool nak = (currentBlock_.size() > 10 && currentBlock_.at(10) == Ctl::NAK) ||
                         (currentBlock_.size() > 5 && currentBlock_.at(5) == Ctl::NAK);
        if (intact && RunParse(currentBlock_)) {
            if (terminator == Ctl::EOT)
                setStatus(LinkStatus::Done);
            else
                Acknowledge();
        } else {
            if (IsWaiting(status_))
                problem_ = !intact ? ExchangeFault::BadCheck
                           : nak   ? ExchangeFault::Refused
                                   : ExchangeFault::BadReply;
            if (retryCount_ >= retry_) {
                setStatus(LinkStatus::Failed);
                continue;
            }
            ++retryCount_;
            if (status_ == LinkStatus::WaitRead || status_ == LinkStatus::WaitWrite) {
                ResendLast();
            } else {
                DataSend(AckNakFrame(Ctl::NAK), false);
            }
        }
    }
}

bool uclKtif::CheckCharactersMatch(const QString& block) {
    // STX ... ETX, two check characters, then the terminator.
    const qsizetype n = block.size();
    if (n < 5 || block.at(n - 4) != Ctl::ETX) return false;
    const qsizetype start = block.lastIndexOf(Ctl::STX, n - 4);
    if (start < 0) return false;
    return block.mid(n - 3, 2).toUpper() == CheckCharacters(QStringView(block).mid(start, n - 3 - start));
}

void uclKtif::Acknowledge() {
    // Sending clears the receive buffer, but blocks that arrived together with this one are
    // still to be processed.
    const QString rest = receiveBuffer_;
    DataSend(AckNakFrame(Ctl::ACK), true);
    receiveBuffer_ = rest + receiveBuffer_;
}

// ---- Parser host ----

void uclKtif::RaiseOnConnect() {
    keepAliveReload_ = 5;
    if (mode_ == LinkMode::Connected) return;
    setMode(LinkMode::Connected);
    emit OnConnect();
}

void uclKtif::RaiseDensty(float value) {
    emit Densty(value);
}
