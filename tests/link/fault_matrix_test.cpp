// Every long operation against every line fault. Each cell first runs the operation on a clean
// line (its reference), puts the instrument back as it was, then runs it again with the fault.
// Whatever the fault, the operation must end with its documented result, no wait may outlast
// one exchange's time-out and retries, and the record, the instrument's settings and the files
// must hold only whole values: what the instrument has, or what was there before.
#include "link/dump_page.h"
#include "sim_link.h"
#include "support/link_probe.h"

#include <QRegularExpression>
#include <random>

namespace {

enum class Op { ReadAll, WriteAll, Zero, Span, DataClear, FlashDump, ListDump };
enum class Fault { Silence, NakStorm, Garbage, Split, Vanish, Refused, LineEnd };

const char* Name(Op op) {
    switch (op) {
    case Op::ReadAll:
        return "ReadAll";
    case Op::WriteAll:
        return "WriteAll";
    case Op::Zero:
        return "Zero";
    case Op::Span:
        return "Span";
    case Op::DataClear:
        return "DataClear";
    case Op::FlashDump:
        return "FlashDump";
    case Op::ListDump:
        return "ListDump";
    }
    return "?";
}

const char* Name(Fault fault) {
    switch (fault) {
    case Fault::Silence:
        return "Silence";
    case Fault::NakStorm:
        return "NakStorm";
    case Fault::Garbage:
        return "Garbage";
    case Fault::Split:
        return "Split";
    case Fault::Vanish:
        return "Vanish";
    case Fault::Refused:
        return "Refused";
    case Fault::LineEnd:
        return "LineEnd";
    }
    return "?";
}

QByteArray Pattern(int size) {
    QByteArray out(size, '\0');
    for (int i = 0; i < size; ++i)
        out[i] = char((i * 37 + 5) % 251);
    return out;
}

QByteArray ReadFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Ticks an operation may go without sending anything: a time-out, then the retries of a
// command that is never sent twice, and a tick either side.
constexpr int kSlack = 2;
// Far beyond any bound below; reaching it means a wait that never ends.
constexpr int kHangTicks = 60000;

void PrintTo(Op op, std::ostream* out) {
    *out << Name(op);
}
void PrintTo(Fault fault, std::ostream* out) {
    *out << Name(fault);
}

using Cell = std::tuple<Op, Fault>;

// A pipe whose device can disappear as an unplugged adapter does: nothing passes any more and
// its lines drop, without anyone having closed it.
class UnpluggablePipe : public PipeTransport {
public:
    void Unplug() {
        open_ = false;
        inbox_.clear();
    }
};

} // namespace

class FaultMatrix : public SimLink, public ::testing::WithParamInterface<Cell> {
protected:
    void SetUp() override {
        op = std::get<0>(GetParam());
        fault = std::get<1>(GetParam());
        // Reproducible by default; KM17_MATRIX_SEED explores other fault points.
        unsigned seed = 1 + unsigned(op) * 16 + unsigned(fault);
        if (qEnvironmentVariableIsSet("KM17_MATRIX_SEED"))
            seed ^= qEnvironmentVariableIntValue("KM17_MATRIX_SEED");
        rng.seed(seed);

        StartUnpluggable();
        // One fixed time on both sides, so clock readings compare exactly.
        const QDateTime fixed(QDate(2024, 6, 1), QTime(12, 0, 0));
        sim->setTimeSource([fixed] { return fixed; });
        SetClock([fixed] { return fixed; });
        sim->state().flash = Pattern(km17sim::kFlashSize);
        sim->state().flushRom = Pattern(960); // 60 lines in eight blocks; the last page part full
        QObject::connect(&link, &uclKtif::Ticked, &guard, [this] { OnTick(); });
        QObject::connect(port, &PipeTransport::written, &guard,
                         [this](const QByteArray& bytes) { OnWritten(bytes); });
    }

    void TearDown() override { SetClock({}); }

    // As SimLink::Start, on a pipe that can be unplugged.
    void StartUnpluggable() {
        ASSERT_TRUE(dir.isValid());
        sim = std::make_unique<km17sim::Simulator>("KM");
        auto pipe = std::make_unique<UnpluggablePipe>();
        unpluggable = pipe.get();
        port = pipe.get();
        QObject::connect(port, &PipeTransport::written, sim.get(), &km17sim::Simulator::receive);
        link.setLogFolder(dir.path());
        link.setTickInterval(1);
        link.setTimeout(2);
        link.setRetry(2);
        link.setTransport(std::move(pipe));
        link.setSerialComm(true);
        link.setPortOpen(true);
        Rewire();
        WaitTicksWhile([this] { return !link.Connected(); }, 2000);
        ASSERT_TRUE(link.Connected()) << "the simulator did not answer the connect probe";
        sim->clearCounters();
    }

    // Replies pass through here: counted, cut off when the line falls silent, and noted per
    // FLASH block when garbage made them longer than a block.
    void Rewire() {
        QObject::connect(sim.get(), &km17sim::Simulator::transmit, &guard, [this](const QByteArray& bytes) {
            if (currentBlock >= 0) blockBytes[currentBlock] += int(bytes.size());
            QByteArray piece = bytes;
            if (budget >= 0) piece = piece.left(int(qMax<qint64>(0, budget - delivered)));
            delivered += piece.size();
            if (!piece.isEmpty()) port->deliver(piece);
        });
        // An unplugged adapter: the device closes and its lines drop.
        QObject::connect(sim.get(), &km17sim::Simulator::portVanished, &guard,
                         [this] { unpluggable->Unplug(); });
    }

    void OnWritten(const QByteArray& bytes) {
        maxGap = qMax(maxGap, ticks - lastSend);
        lastSend = ticks;
        const int at = bytes.indexOf("EP,R,");
        currentBlock = at >= 0 ? bytes.mid(at + 5, 4).toInt(nullptr, 16) : -1;
    }

    void OnTick() {
        ++ticks;
        if (ticks - opStart < kHangTicks || hung) return;
        // Free every kind of wait so the test can report instead of hanging.
        hung = true;
        link.setCancel(true);
        LinkProbe::Engine(link).setMode(LinkMode::Off);
        link.setStatus(LinkStatus::Failed);
    }

    // The longest quiet spell an operation may have between its frames.
    int GapBound() const {
        const int timeout = link.Timeout() * 10;
        const int exchange = timeout + link.Retry() + kSlack;
        switch (op) {
        case Op::Zero:
            return exchange + 10; // one second between status polls
        case Op::DataClear:
            return exchange + 50; // five seconds between confirm polls
        default:
            return exchange;
        }
    }

    QString ImagePath() const { return dir.filePath("flash.bin"); }
    QString ListPath() const { return dir.filePath("DumpEF.dat"); }

    // Values a write-all changes, beside every other flag raised.
    void Edit(clsInstrument& r) const {
        r.setUserID("MATRIX RUN");
        r.setStationID("EAST GATE");
        r.setAlarmMode(qint16(reference.AlarmMode() + 1));
        r.setCalLimit(qint16(reference.CalLimit() + 3));
        r.setIntervals(qint16(reference.Intervals() + 60));
        r.setWarning(0, reference.Warning(0) + 1);
        r.setJW(qint16(reference.JW() ? 0 : 1));
    }
    struct Written {
        const char* key;
        bool (clsInstrument::*flag)() const;
    };
    static constexpr Written kWritten[] = {
        {"UserID", &clsInstrument::Change_UserID},       {"StationID", &clsInstrument::Change_StationID},
        {"AlarmMode", &clsInstrument::Change_AlarmMode}, {"CalLimit", &clsInstrument::Change_CalLimit},
        {"Intervals", &clsInstrument::Change_Interval},  {"JW", &clsInstrument::Change_JW},
    };

    bool Run() {
        opStart = lastSend = ticks;
        maxGap = 0;
        bool ok = false;
        switch (op) {
        case Op::ReadAll:
            record = clsInstrument();
            ok = link.GetInstrument(&record);
            break;
        case Op::WriteAll:
            record = reference;
            Edit(record);
            record.SetChangeFlags(true, true);
            ok = link.SetInstrument(&record);
            break;
        case Op::Zero:
            ok = link.ZeroCal("1");
            break;
        case Op::Span:
            ok = link.SpanCal("1");
            break;
        case Op::DataClear:
            ok = link.BodyDataClear();
            break;
        case Op::FlashDump:
            ok = link.GetBinDump(ImagePath(), 0, 511);
            break;
        case Op::ListDump:
            ok = link.GetRomDump2(ListPath());
            break;
        }
        currentBlock = -1;
        maxGap = qMax(maxGap, ticks - lastSend);
        return ok;
    }

    // Checks that hold after every run, faulty or not.
    void CheckEnd(bool ok) {
        EXPECT_FALSE(hung) << "the operation did not end by itself";
        EXPECT_LE(maxGap, GapBound()) << "a wait outlasted one exchange's time-out and retries";
        const int status = link.Status();
        EXPECT_TRUE(status != LinkStatus::ListDump && status != LinkStatus::WaitRead &&
                    status != LinkStatus::WaitWrite && status != LinkStatus::Binary)
            << "left waiting in state " << status;
        EXPECT_FALSE(LinkProbe::Engine(link).DumpListFile) << "the list file was left open";
        if (!ok && (op == Op::FlashDump || op == Op::ListDump)) {
            EXPECT_EQ(status, LinkStatus::Idle);
        }

        // Replies carry no check the link verifies, so garbage inside a field or a list line goes
        // through as data; under garbage only what does not depend on reply contents is checked.
        switch (op) {
        case Op::ReadAll:
            if (!garbled) CheckRecord(ok);
            break;
        case Op::WriteAll:
            CheckWrites(ok);
            break;
        case Op::Zero:
            EXPECT_EQ(sim->commandCount("SZ,W"), 1) << "a zero calibration must never start twice";
            if (ok && !garbled) {
                EXPECT_TRUE(link.ZeroStatus(0));
            }
            CheckLastLine(ok, "", "---Calibration Upload Failed---");
            break;
        case Op::Span:
            EXPECT_EQ(sim->commandCount("S1,W"), 1) << "a span calibration must never run twice";
            if (ok && !garbled) {
                EXPECT_TRUE(link.SpanStatus(0));
            }
            CheckLastLine(ok, "", "---Calibration Upload Failed---");
            break;
        case Op::DataClear: {
            EXPECT_EQ(sim->commandCount("XC,W"), 1) << "a clear must never be sent twice";
            const QByteArray erased(km17sim::kFlashSize, '\xFF');
            EXPECT_TRUE(sim->state().flash == erased || sim->state().flash == flashBefore);
            if (ok) {
                EXPECT_EQ(sim->state().flash, erased);
            }
            CheckLastLine(ok, "--- Data Remove Finished---", "--- Data Remove Failed---");
            break;
        }
        case Op::FlashDump:
            CheckImage(ok);
            break;
        case Op::ListDump:
            CheckList(ok);
            break;
        }
    }

    // Every property holds what the instrument has or its cleared value, never a mangled one.
    void CheckRecord(bool ok) {
        const clsInstrument cleared;
        for (const PropertyInfo& p : clsInstrument::Properties()) {
            for (int i = 0; i < qMax(1, p.count); ++i) {
                const QVariant got = p.get(record, i), want = p.get(reference, i);
                const bool whole = ok ? got == want : got == want || got == p.get(cleared, i);
                EXPECT_TRUE(whole) << p.name << "(" << i << ") = \"" << got.toString().toStdString()
                                   << "\", the instrument has \"" << want.toString().toStdString() << "\"";
            }
        }
    }

    // The instrument holds each setting as it was or as written; a lowered flag means written.
    void CheckWrites(bool ok) {
        const QJsonObject now = sim->stateJson();
        for (auto it = now.begin(); it != now.end(); ++it) {
            const QJsonValue before = stateBefore.value(it.key()), after = stateAfterClean.value(it.key());
            EXPECT_TRUE(it.value() == before || it.value() == after) << it.key().toStdString();
            if (ok) {
                EXPECT_EQ(it.value(), after) << it.key().toStdString();
            }
        }
        for (const Written& w : kWritten)
            if (!(record.*w.flag)()) {
                EXPECT_EQ(now.value(w.key), stateAfterClean.value(w.key))
                    << w.key << ": flag lowered but the value is not on the instrument";
            }
        if (ok) {
            EXPECT_GT(sim->commandCount("DW,W"), 0) << "success without the commit";
        }
        CheckLastLine(ok, "---Instrument Upload Finished---", "---Instrument Upload Failed---");
    }

    // A failed dump leaves no image at all. In a complete one the blocks are the instrument's: a
    // block cut short or refused leaves nothing of itself behind, and a reply that garbage made
    // longer than a block is stored as it came.
    void CheckImage(bool ok) {
        if (!ok) {
            EXPECT_FALSE(QFile::exists(ImagePath())) << "a failed dump left an image behind";
            return;
        }
        const QByteArray image = ReadFile(ImagePath());
        ASSERT_EQ(image.size(), km17sim::kFlashSize);
        const QByteArray& flash = sim->state().flash;
        const QByteArray erased(64, '\xFF');
        bool reached = true;
        for (int b = 0; b < 512; ++b) {
            if (blockBytes.value(b) > 64) continue;
            const QByteArray got = image.mid(64 * b, 64);
            if (reached && got == flash.mid(64 * b, 64)) continue;
            EXPECT_EQ(got, erased) << "block " << b << " is neither the instrument's nor erased";
            reached = false;
        }
        if (ok) {
            EXPECT_TRUE(reached) << "success without every block";
            EXPECT_FALSE(link.BinaryRetry());
        }
    }

    // A failed dump leaves no list at all. In a complete one the data lines are the instrument's
    // bytes at consecutive addresses, then erased lines that complete the last page, and the file
    // is closed with its total line.
    void CheckList(bool ok) {
        if (!ok) {
            EXPECT_FALSE(QFile::exists(ListPath())) << "a failed dump left a list behind";
            return;
        }
        const QString text = QString::fromLatin1(ReadFile(ListPath()));
        ASSERT_TRUE(text.startsWith(";\tKM-17 Data Logger Program\r\n"));
        EXPECT_TRUE(text.contains(QRegularExpression(";\tTotal Download Time = \\d\\d:\\d\\d:\\d\\d\r\n$")));
        if (garbled) return;
        const QByteArray rom = sim->state().flushRom;
        static const QRegularExpression dataLine("^([0-9A-F]{6}) ");
        qint32 next = 0;
        bool padding = false;
        int lines = 0, real = 0;
        for (const QString& line : text.split("\r\n")) {
            const auto m = dataLine.match(line);
            if (!m.hasMatch()) continue;
            const qint32 address = m.captured(1).toInt(nullptr, 16);
            EXPECT_EQ(address, next) << line.toStdString();
            const QString hex = QString::fromLatin1(rom.mid(address, 16).toHex().toUpper());
            const bool isReal = !padding && hex.size() == 32 && line == DumpDataLine(address, hex);
            padding = padding || !isReal;
            real += isReal ? 1 : 0;
            if (!isReal) {
                EXPECT_EQ(line, DumpDataLine(address, QString(32, 'F'))) << "line " << lines;
            }
            next = address + 16;
            ++lines;
        }
        EXPECT_EQ(lines % 16, 0) << "pages are always whole";
        if (ok) {
            EXPECT_EQ(real, rom.size() / 16) << "success without the whole list";
        }
    }

    // The operation's last log line of its kind says how it ended.
    void CheckLastLine(bool ok, const QString& finished, const QString& failed) {
        const QString log = LogText();
        const qsizetype f = finished.isEmpty() ? -1 : log.lastIndexOf(finished);
        const qsizetype x = log.lastIndexOf(failed);
        if (ok) {
            EXPECT_LT(x, logLength) << "success logged as a failure";
            if (!finished.isEmpty()) {
                EXPECT_GE(f, logLength) << "success not logged";
            }
        } else {
            EXPECT_GE(x, logLength) << "failure not logged";
            EXPECT_LT(f, logLength) << "failure logged as a success";
        }
    }

    UnpluggablePipe* unpluggable = nullptr;
    Op op{};
    Fault fault{};
    std::mt19937 rng;
    QObject guard;
    clsInstrument reference, record;
    QJsonObject stateBefore, stateAfterClean;
    QByteArray flashBefore;

    int ticks = 0, opStart = 0, lastSend = 0, maxGap = 0;
    bool hung = false;
    qint64 budget = -1, delivered = 0;
    int currentBlock = -1;
    bool garbled = false;       // garbage is on the line
    QHash<int, int> blockBytes; // reply bytes per FLASH block
    qsizetype logLength = 0;
};

TEST_P(FaultMatrix, EndsAsDocumentedAndLeavesNothingHalfWritten) {
    ASSERT_TRUE(link.GetInstrument(&reference));

    // The reference run on a clean line.
    stateBefore = sim->stateJson();
    flashBefore = sim->state().flash;
    sim->clearCounters();
    delivered = 0;
    const bool clean = Run();
    ASSERT_TRUE(clean) << "fails on a clean line";
    stateAfterClean = sim->stateJson();
    CheckEnd(true);
    if (op == Op::ReadAll) reference = record;
    const int commands = sim->commandCount();
    const qint64 replyBytes = delivered;
    const QStringList sent = sim->commands();
    ASSERT_GT(commands, 0);

    // The instrument as it was, the line with its fault.
    const auto restore = [&] {
        ASSERT_TRUE(sim->applyState(stateBefore));
        sim->clearCounters();
        QFile::remove(ImagePath());
        QFile::remove(ListPath());
        blockBytes.clear();
        delivered = 0;
        logLength = LogText().size();
    };
    restore();

    // Every command of the reference run in turn, refused (NAK naming it) or answered with a line
    // end alone each time it is sent: the operation fails, and no action runs twice.
    if (fault == Fault::Refused || fault == Fault::LineEnd) {
        QStringList keys;
        for (const QString& command : sent) {
            const QString key = command.left(4);
            // A confirm poll's NAK means "not yet": refused for ever, it polls for ever.
            const bool poll = key.endsWith(",C") && key != "SZ,C";
            if (!keys.contains(key) && !(fault == Fault::Refused && poll)) keys << key;
        }
        for (const QString& key : keys) {
            SCOPED_TRACE(key.toStdString());
            restore();
            sim->faults().nak.clear();
            sim->faults().lineEnd.clear();
            (fault == Fault::Refused ? sim->faults().nak : sim->faults().lineEnd) = {{key, 0}};
            const bool ok = Run();
            EXPECT_FALSE(ok);
            CheckEnd(ok);
        }
        return;
    }

    bool expected = false;
    bool either = false;
    QString point;
    km17sim::Faults& f = sim->faults();
    switch (fault) {
    case Fault::Silence: // anywhere before the last reply byte, also inside a reply
        budget = std::uniform_int_distribution<qint64>(0, replyBytes - 1)(rng);
        point = QStringLiteral("silent after %1 of %2 reply bytes").arg(budget).arg(replyBytes);
        break;
    case Fault::NakStorm: {
        const int from = std::uniform_int_distribution<int>(1, commands)(rng);
        QObject::connect(sim.get(), &km17sim::Simulator::commandReceived, &guard, [this, from] {
            if (sim->commandCount() >= from) sim->faults().nakEvery = 1;
        });
        point = QStringLiteral("NAK from command %1 of %2").arg(from).arg(commands);
        break;
    }
    case Fault::Garbage:
        garbled = true;
        f.garbageRate = 0.01;
        f.seed = rng();
        either = true;
        point = QStringLiteral("garbage seed %1").arg(f.seed);
        break;
    case Fault::Split:
        f.split = std::uniform_int_distribution<int>(1, 9)(rng);
        expected = true;
        point = QStringLiteral("pieces of %1 bytes").arg(f.split);
        break;
    case Fault::Vanish:
        f.vanishAfter = std::uniform_int_distribution<int>(1, commands)(rng);
        // Gone after the last command's reply, the work is done; the list still needs its blocks.
        expected = f.vanishAfter == commands && op != Op::ListDump;
        point = QStringLiteral("gone after command %1 of %2").arg(f.vanishAfter).arg(commands);
        break;
    case Fault::Refused:
    case Fault::LineEnd:
        break; // run above, command by command
    }

    SCOPED_TRACE(point.toStdString());
    const bool ok = Run();
    if (!either) {
        EXPECT_EQ(ok, expected);
    }
    CheckEnd(ok);
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix,
                         ::testing::Combine(::testing::Values(Op::ReadAll, Op::WriteAll, Op::Zero, Op::Span,
                                                              Op::DataClear, Op::FlashDump, Op::ListDump),
                                            ::testing::Values(Fault::Silence, Fault::NakStorm, Fault::Garbage,
                                                              Fault::Split, Fault::Vanish, Fault::Refused,
                                                              Fault::LineEnd)),
                         [](const auto& info) {
                             return std::string(Name(std::get<0>(info.param))) + "_" +
                                    Name(std::get<1>(info.param));
                         });

class FlashImage : public SimLink {};

// A block that does not arrive whole, because it was cut short or refused with a frame in its
// place, must leave the image as it was at that block.
TEST_F(FlashImage, BlockThatDoesNotArriveWholeLeavesThePreviousContents) {
    Start("KM");
    sim->state().flash = Pattern(km17sim::kFlashSize);
    const QString path = dir.filePath("flash.bin");
    const QByteArray before(km17sim::kFlashSize, 'k');
    int cutAt = -1; // reply bytes let through; -1 lets all through
    QObject::disconnect(sim.get(), &km17sim::Simulator::transmit, port, &PipeTransport::deliver);
    QObject::connect(sim.get(), &km17sim::Simulator::transmit, port,
                     [&](const QByteArray& bytes) { port->deliver(cutAt < 0 ? bytes : bytes.left(cutAt)); });
    struct Case {
        const char* what;
        int cut;
        int nakEvery;
    };
    for (const Case c : {Case{"cut short", 40, 0}, Case{"refused", -1, 1}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(before);
        file.close();
        cutAt = c.cut;
        sim->faults().nakEvery = c.nakEvery;

        EXPECT_FALSE(link.GetBinDump(path, 5, 5)) << c.what;
        EXPECT_TRUE(link.BinaryRetry()) << c.what;
        EXPECT_EQ(ReadFile(path), before) << c.what;
    }
    // A whole block still lands at its offset.
    cutAt = -1;
    sim->faults().nakEvery = 0;
    ASSERT_TRUE(link.GetBinDump(path, 5, 5));
    const QByteArray image = ReadFile(path);
    EXPECT_EQ(image.mid(320, 64), sim->state().flash.mid(320, 64));
    EXPECT_EQ(image.left(320), before.left(320));
}
