// km17bench: runs whole link operations against km17sim on a pseudo-terminal paced at a baud rate
// and compares the wall time with what the wire allows, together with the CPU time we spent.
//
// A pseudo-terminal does not pace bytes itself; km17sim does, for its replies only (10 bits a
// byte, plus its turnaround before each reply). So two limits are reported: the wire limit of a
// real line (bytes both ways) and the paced limit the simulator actually enforces (reply bytes),
// with how late against it km17sim got each reply out.
//
// With --programs it also times the window program from start to its main window's first paint
// and takes the peak resident memory of km17setup, km17ctl read-all and km17sim.
#include "link/ktif.h"
#include "link/serial_transport.h"
#include "model/instrument.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <pthread.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// The serial transport, counting what crosses it and how long we take from the last bytes of a
// reply to the next frame (our share of each exchange's turnaround).
class CountingSerial : public SerialPortTransport {
public:
    CountingSerial() { clock_.start(); }
    bool WriteBytes(const QByteArray& data) override {
        const qint64 now = clock_.nsecsElapsed();
        if (lastRead_ > lastWrite_) hostNs += now - lastRead_;
        lastWrite_ = now;
        ++frames;
        sent += data.size();
        return SerialPortTransport::WriteBytes(data);
    }
    QByteArray ReadBytes() override {
        QByteArray bytes = SerialPortTransport::ReadBytes();
        if (!bytes.isEmpty()) lastRead_ = clock_.nsecsElapsed();
        received += bytes.size();
        return bytes;
    }
    qint64 frames = 0;
    qint64 sent = 0;
    qint64 received = 0;
    qint64 hostNs = 0;

private:
    QElapsedTimer clock_;
    qint64 lastRead_ = -1;
    qint64 lastWrite_ = 0;
};

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct Sample {
    bool ok = false;
    double wall = 0; // seconds
    double cpu = 0;  // seconds
    qint64 exchanges = 0, sent = 0, received = 0;
    double host = 0; // seconds from a reply's last bytes to our next frame, summed
};

// Later than this a reply, or a wake-up of the floor probe, counts as late; km17sim counts its
// replies against the same 50 us.
constexpr qint64 kOnTimeNs = 50000;

// How late km17sim's replies went out against the wire, from its SIGUSR2 report.
struct Pacing {
    qint64 replies = -1; // -1: no report
    double meanUs = 0;
    double maxUs = 0;
    qint64 over = 0;     // replies later than 50 us
    double stealMs = -1; // time the hypervisor ran others instead of this machine, -1: unknown
};

// CPU time stolen from this virtual machine by its host so far, summed over its CPUs, in ms; -1
// where the kernel does not tell. A guest cannot run anything while it is stolen, so late replies
// that coincide with it are the machine's, not the simulator's.
double StealMs() {
    QFile stat(QStringLiteral("/proc/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = stat.readLine().simplified().split(' ');
    if (fields.size() < 9 || fields[0] != "cpu") return -1;
    return fields[8].toDouble() * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// How late a thread is woken at an absolute deadline on this machine, with no simulator: the floor
// under km17sim's pacing. Like cyclictest: a real-time thread (when allowed) sleeps to a deadline
// every 200 us and measures how late it woke.
struct TimerFloor {
    bool realtime = false;
    qint64 wakeups = 0;
    double meanUs = 0, p99Us = 0, maxUs = 0;
    qint64 over = 0; // later than 50 us
    double stealMs = -1;
};

TimerFloor MeasureTimerFloor(int seconds, bool realtime) {
    TimerFloor floor;
    std::vector<qint64> late;
    const double steal = StealMs();
    std::thread probe([&] {
        if (realtime) {
            sched_param param{};
            param.sched_priority = 10;
            floor.realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
        }
        constexpr qint64 interval = 200000;
        const qint64 count = qint64(seconds) * 1000000000 / interval;
        late.reserve(size_t(count));
        timespec next{};
        clock_gettime(CLOCK_MONOTONIC, &next);
        for (qint64 i = 0; i < count; ++i) {
            next.tv_nsec += interval;
            if (next.tv_nsec >= 1000000000) {
                next.tv_nsec -= 1000000000;
                ++next.tv_sec;
            }
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
            }
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            late.push_back((qint64(now.tv_sec) - next.tv_sec) * 1000000000 + (now.tv_nsec - next.tv_nsec));
        }
    });
    probe.join();
    if (steal >= 0) floor.stealMs = StealMs() - steal;
    if (late.empty()) return floor;
    std::sort(late.begin(), late.end());
    floor.wakeups = qint64(late.size());
    double total = 0;
    for (const qint64 ns : late) {
        total += double(ns);
        if (ns > kOnTimeNs) ++floor.over;
    }
    floor.meanUs = total / double(late.size()) / 1e3;
    floor.p99Us = double(late[late.size() * 99 / 100]) / 1e3;
    floor.maxUs = double(late.back()) / 1e3;
    return floor;
}

QString TimerFloorText(const TimerFloor& f) {
    return QStringLiteral("Machine timer floor (no simulator; a %1 thread woken every 200 µs, %2 wake-ups): "
                          "late by %3 µs mean, %4 µs at the 99th percentile, %5 µs max; %6 wake-ups over "
                          "50 µs; %7 ms of CPU time stolen by the host meanwhile.\n")
        .arg(f.realtime ? QStringLiteral("real-time (SCHED_FIFO 10)") : QStringLiteral("normal-priority"))
        .arg(f.wakeups)
        .arg(f.meanUs, 0, 'f', 1)
        .arg(f.p99Us, 0, 'f', 1)
        .arg(f.maxUs, 0, 'f', 1)
        .arg(f.over)
        .arg(f.stealMs < 0 ? QStringLiteral("n/a") : QString::number(f.stealMs, 'f', 0));
}

struct Row {
    int baud = 0;
    QString operation;
    int reps = 0;
    Sample median;
    bool allOk = true;
    Pacing pacing;
};

struct Config {
    QString simProgram;
    int turnaroundMs = 0;
    int tickMs = 100;
    int listBytes = 8192;
    QString logFolder; // empty: a temporary folder
    // km17sim under real-time scheduling (chrt -f), so that on a busy machine its replies still
    // leave on time and the wall time is ours; empty when that is not allowed here.
    QStringList simPrefix;
};

// One km17sim process on a pseudo-terminal and a link connected to it.
class Session {
public:
    Session(const Config& config, int baud, const QString& model, const QString& stateFile)
        : config_(config)
        , baud_(baud) {
        QStringList args{"--pty",
                         "--model",
                         model,
                         "--baud",
                         QString::number(baud),
                         "--turnaround",
                         QString::number(config.turnaroundMs)};
        if (!stateFile.isEmpty()) args << "--state" << stateFile;
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (config.simPrefix.isEmpty())
            process_.start(config.simProgram, args);
        else
            process_.start(config.simPrefix.first(),
                           config.simPrefix.mid(1) + QStringList{config.simProgram} + args);
        if (!process_.waitForStarted(5000) || !process_.waitForReadyRead(5000)) {
            error_ = "km17sim did not start: " + process_.errorString();
            return;
        }
        const QString device = QString::fromLocal8Bit(process_.readLine()).trimmed();
        auto counting = std::make_unique<CountingSerial>();
        port_ = counting.get();
        link_.setTransport(std::move(counting));
        link_.setLogFolder(config.logFolder.isEmpty() ? dir_.path() : config.logFolder);
        link_.setTickInterval(config.tickMs);
        link_.setSerialComm(true);
        link_.setPortName(device);
        link_.setSettings(QStringLiteral("%1,n,8,1").arg(baud));
        link_.setPortOpen(true);
        if (!link_.PortOpen()) {
            error_ = "cannot open " + device;
            return;
        }
        int ticks = 0;
        QObject counter;
        QObject::connect(&link_, &uclKtif::Ticked, &counter, [&ticks] { ++ticks; });
        link_.WaitWhile([&] { return !link_.Connected() && ticks < 200; });
        if (!link_.Connected()) error_ = "km17sim on " + device + " did not answer the connect probe";
    }

    ~Session() {
        link_.setPortOpen(false);
        process_.terminate();
        if (!process_.waitForFinished(5000)) process_.kill();
    }

    // The simulator's pacing since the last call; its counters start afresh.
    Pacing TakePacing() {
        Pacing p;
        if (process_.state() != QProcess::Running) return p;
        ::kill(static_cast<pid_t>(process_.processId()), SIGUSR2);
        QByteArray line;
        QElapsedTimer waited;
        waited.start();
        while (!process_.canReadLine() && waited.elapsed() < 5000)
            process_.waitForReadyRead(100);
        line = process_.readLine();
        // "pacing N replies, late by M us mean, X us max, K over 50 us"
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() == 15 && words[0] == "pacing") {
            p.replies = words[1].toLongLong();
            p.meanUs = words[5].toDouble();
            p.maxUs = words[8].toDouble();
            p.over = words[11].toLongLong();
        }
        return p;
    }

    // Peak resident memory of the simulator so far, in KiB.
    qint64 SimulatorPeakKb() const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process_.processId()));
        if (!status.open(QIODevice::ReadOnly)) return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) return line.mid(6).simplified().split(' ').value(0).toLongLong();
        return -1;
    }

    QString Error() const { return error_; }
    uclKtif& Link() { return link_; }
    QString Path(const QString& name) const { return dir_.filePath(name); }

    Sample Measure(const std::function<bool()>& operation) {
        const qint64 frames = port_->frames, sent = port_->sent, received = port_->received;
        const qint64 host = port_->hostNs;
        Sample s;
        QElapsedTimer wall;
        const double cpu = CpuSeconds();
        wall.start();
        s.ok = operation();
        s.wall = double(wall.nsecsElapsed()) / 1e9;
        s.cpu = CpuSeconds() - cpu;
        s.exchanges = port_->frames - frames;
        s.sent = port_->sent - sent;
        s.received = port_->received - received;
        s.host = double(port_->hostNs - host) / 1e9;
        return s;
    }

private:
    Config config_;
    int baud_;
    QTemporaryDir dir_;
    QProcess process_;
    uclKtif link_;
    CountingSerial* port_ = nullptr;
    QString error_;
};

double WireLimit(const Sample& s, int baud, int turnaroundMs) {
    return double(s.sent + s.received) * 10.0 / baud + s.exchanges * turnaroundMs / 1000.0;
}

double PacedLimit(const Sample& s, int baud, int turnaroundMs) {
    return double(s.received) * 10.0 / baud + s.exchanges * turnaroundMs / 1000.0;
}

Row Summarise(int baud, const QString& operation, std::vector<Sample> samples) {
    Row row;
    row.baud = baud;
    row.operation = operation;
    row.reps = int(samples.size());
    for (const Sample& s : samples)
        row.allOk = row.allOk && s.ok;
    std::sort(samples.begin(), samples.end(),
              [](const Sample& a, const Sample& b) { return a.wall < b.wall; });
    row.median = samples[samples.size() / 2];
    return row;
}

QString Table(const std::vector<Row>& rows, const Config& config) {
    QString out;
    out += "| Baud | Operation | Runs | Exchanges | Bytes out / in | Wall s | Wire limit s | Ratio | "
           "Paced limit s | Wall / paced | Overhead per exchange ms | of which ours ms | CPU s | CPU % of "
           "wall | Sim late per reply µs mean / max | Replies over 50 µs | Stolen ms |\n";
    out += "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Row& r : rows) {
        const Sample& s = r.median;
        const double wire = WireLimit(s, r.baud, config.turnaroundMs);
        const double paced = PacedLimit(s, r.baud, config.turnaroundMs);
        const double perExchange = s.exchanges > 0 ? (s.wall - paced) * 1000.0 / s.exchanges : 0;
        out += QStringLiteral("| %1 | %2%3 | %4 | %5 | %6 / %7 | %8 | %9 | %10 | %11 | %12 | %13 | %14 | %15 "
                              "| %16 | %17 | %18 | %19 |\n")
                   .arg(r.baud)
                   .arg(r.operation, r.allOk ? QString() : QStringLiteral(" **FAILED**"))
                   .arg(r.reps)
                   .arg(s.exchanges)
                   .arg(s.sent)
                   .arg(s.received)
                   .arg(s.wall, 0, 'f', 3)
                   .arg(wire, 0, 'f', 3)
                   .arg(s.wall / wire, 0, 'f', 3)
                   .arg(paced, 0, 'f', 3)
                   .arg(s.wall / paced, 0, 'f', 3)
                   .arg(perExchange, 0, 'f', 2)
                   .arg(s.exchanges > 0 ? s.host * 1000.0 / s.exchanges : 0, 0, 'f', 2)
                   .arg(s.cpu, 0, 'f', 3)
                   .arg(100.0 * s.cpu / s.wall, 0, 'f', 2)
                   .arg(r.pacing.replies < 0 ? QStringLiteral("n/a")
                                             : QStringLiteral("%1 / %2")
                                                   .arg(r.pacing.meanUs, 0, 'f', 1)
                                                   .arg(r.pacing.maxUs, 0, 'f', 1))
                   .arg(r.pacing.replies < 0
                            ? QStringLiteral("n/a")
                            : QStringLiteral("%1 of %2").arg(r.pacing.over).arg(r.pacing.replies))
                   .arg(r.pacing.stealMs < 0 ? QStringLiteral("n/a")
                                             : QString::number(r.pacing.stealMs, 'f', 0));
    }
    return out;
}

qint64 MonotonicNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct ChildRun {
    bool ok = false;    // started and ended with status 0
    qint64 startNs = 0; // monotonic, just before the start
    qint64 peakKb = -1; // peak resident memory
    QByteArray err;     // standard error
};

// Runs a program to its end and takes its peak resident memory from the kernel (wait4), which
// QProcess cannot give. Standard error goes to errFile; a program still running after timeoutMs
// is killed and fails.
ChildRun RunChild(const QString& program, const QStringList& args, const QStringList& env,
                  const QString& errFile, int timeoutMs = 30000) {
    ChildRun r;
    std::vector<QByteArray> store;
    for (const QString& a : QStringList{program} + args)
        store.push_back(a.toLocal8Bit());
    const qsizetype argc = qsizetype(store.size());
    for (char** e = environ; *e; ++e)
        store.emplace_back(*e);
    for (const QString& e : env)
        store.push_back(e.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (qsizetype i = 0; i < qsizetype(store.size()); ++i)
        (i < argc ? argv : envp).push_back(store[size_t(i)].data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const QByteArray errPath = errFile.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 2, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    r.startNs = MonotonicNs();
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return r;
    int status = 0;
    rusage usage{};
    QElapsedTimer waited;
    waited.start();
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
        if (waited.elapsed() > timeoutMs) {
            ::kill(pid, SIGKILL);
            wait4(pid, &status, 0, &usage);
            status = -1;
            break;
        }
        QThread::usleep(2000);
    }
    r.ok = status == 0;
    r.peakKb = usage.ru_maxrss;
    QFile err(errFile);
    if (err.open(QIODevice::ReadOnly)) r.err = err.readAll();
    return r;
}

double MedianOf(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The programs as a user starts them, against a km17sim on a pseudo-terminal at 115200 baud:
// km17setup to its main window's first paint, km17ctl info (a read-all); peak memory of each.
QString ProgramsTable(const QString& folder, const QString& sim, int reps, qint64 simulatorPeakKb,
                      bool* failed) {
    QProcess simulator;
    simulator.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    simulator.start(sim, {"--pty", "--model", "KM", "--baud", "115200"});
    if (!simulator.waitForStarted(5000) || !simulator.waitForReadyRead(5000)) {
        *failed = true;
        return QStringLiteral("km17sim did not start\n");
    }
    const QString device = QString::fromLocal8Bit(simulator.readLine()).trimmed();
    QTemporaryDir scratch;
    const QString errFile = scratch.filePath("stderr.txt");
    // Its own temporary folder, so the single-instance lock of another km17setup does not count.
    const QStringList setupEnv{"QT_QPA_PLATFORM=offscreen", "KM17_STARTUP_PROBE=8264",
                               "TMPDIR=" + scratch.path()};

    std::vector<double> startup, ctlWall;
    qint64 setupPeak = 0, ctlPeak = 0;
    bool ok = true;
    for (int i = 0; i < reps; ++i) {
        const ChildRun setup = RunChild(QDir(folder).filePath("km17setup"),
                                        {"--folder", scratch.path(), "--port", device}, setupEnv, errFile);
        const int at = setup.err.indexOf("main window shown at ");
        if (!setup.ok || at < 0) {
            std::fprintf(stderr, "km17bench: km17setup did not show its main window: %s\n",
                         setup.err.constData());
            ok = false;
            continue;
        }
        const qint64 shownNs = setup.err.mid(at + 21).split(' ').value(0).toLongLong();
        startup.push_back(double(shownNs - setup.startNs) / 1e6);
        setupPeak = std::max(setupPeak, setup.peakKb);

        const ChildRun ctl =
            RunChild(QDir(folder).filePath("km17ctl"),
                     {"--folder", scratch.path(), "--port", device, "--settings", "115200,n,8,1", "info"}, {},
                     errFile);
        if (!ctl.ok) {
            std::fprintf(stderr, "km17bench: km17ctl info failed: %s\n", ctl.err.constData());
            ok = false;
            continue;
        }
        ctlWall.push_back(double(MonotonicNs() - ctl.startNs) / 1e6);
        ctlPeak = std::max(ctlPeak, ctl.peakKb);
    }
    simulator.terminate();
    simulator.waitForFinished(5000);
    *failed = *failed || !ok;

    QString out =
        QStringLiteral("| Program | Runs | What | Peak resident memory MiB |\n|---|---:|---|---:|\n");
    out += QStringLiteral("| km17setup (offscreen) | %1 | start to main window shown: %2 ms median | %3 |\n")
               .arg(startup.size())
               .arg(MedianOf(startup), 0, 'f', 1)
               .arg(setupPeak / 1024.0, 0, 'f', 1);
    out += QStringLiteral("| km17ctl info (read-all at 115200) | %1 | whole run: %2 ms median | %3 |\n")
               .arg(ctlWall.size())
               .arg(MedianOf(ctlWall), 0, 'f', 1)
               .arg(ctlPeak / 1024.0, 0, 'f', 1);
    if (simulatorPeakKb >= 0)
        out += QStringLiteral(
                   "| km17sim (KM, after the link runs above) | 1 | serving read, write and dumps | %1 |\n")
                   .arg(simulatorPeakKb / 1024.0, 0, 'f', 1);
    return out;
}

// A flush ROM list of the given size, as a state file km17sim starts from.
QString WriteListState(const QString& path, int bytes) {
    QByteArray rom(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        rom[i] = char((i * 31 + 11) & 0xFF);
    QJsonObject state;
    state["flushRom"] = QString::fromLatin1(rom.toHex().toUpper());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return QString();
    file.write(QJsonDocument(state).toJson());
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Whole link operations against km17sim over a pseudo-terminal.");
    parser.addHelpOption();
    parser.addOptions({
        {"bauds", "Comma-separated baud rates (default 9600,115200,921600).", "LIST", "9600,115200,921600"},
        {"reps", "Runs of each operation per baud rate, as BAUD:N pairs; others run 5 times.", "LIST",
         "9600:2"},
        {"turnaround", "The simulator's turnaround in ms (default 0).", "MS", "0"},
        {"tick", "The link's engine tick in ms (default 100, as in the program).", "MS", "100"},
        {"list-bytes", "Size of the flush ROM list the simulator serves (default 8192).", "N", "8192"},
        {"ops", "Operations: read,write,flash,list (default all).", "LIST", "read,write,flash,list"},
        {"sim", "The km17sim program (default: beside km17bench).", "PATH"},
        {"log-folder",
         "Folder of the traffic log (default: a temporary one). A folder that does not exist shows what "
         "the log costs.",
         "DIR"},
        {"programs", "Also time km17setup's start-up and take each program's peak memory (runs: 5)."},
        {"no-realtime", "Run km17sim at normal priority, not under chrt -f 10."},
        {"markdown", "Also write the table to this file.", "FILE"},
    });
    parser.process(app);

    Config config;
    config.simProgram = parser.isSet("sim")
                            ? parser.value("sim")
                            : QDir(QCoreApplication::applicationDirPath()).filePath("km17sim");
    config.turnaroundMs = parser.value("turnaround").toInt();
    config.tickMs = std::max(1, parser.value("tick").toInt());
    config.listBytes = std::max(1, parser.value("list-bytes").toInt());
    config.logFolder = parser.value("log-folder");
    if (!parser.isSet("no-realtime") && QProcess::execute("chrt", {"-f", "10", "true"}) == 0)
        config.simPrefix = QStringList{"chrt", "-f", "10"};
    std::fprintf(stderr, "km17bench: km17sim runs at %s priority\n",
                 config.simPrefix.isEmpty() ? "normal" : "real-time (chrt -f 10)");
    if (!QFile::exists(config.simProgram)) {
        std::fprintf(stderr, "km17bench: %s not found\n", qPrintable(config.simProgram));
        return 2;
    }
    const QStringList ops = parser.value("ops").split(',', Qt::SkipEmptyParts);
    QHash<int, int> reps;
    for (const QString& pair : parser.value("reps").split(',', Qt::SkipEmptyParts))
        reps[pair.section(':', 0, 0).toInt()] = std::max(1, pair.section(':', 1, 1).toInt());

    QTemporaryDir scratch;
    const QString listState = WriteListState(scratch.filePath("list.json"), config.listBytes);

    std::vector<Row> rows;
    bool failed = false;
    auto report = [&](const Row& row) {
        rows.push_back(row);
        failed = failed || !row.allOk;
        std::fprintf(stderr,
                     "%7d %-16s %8.3f s  ratio %.3f  cpu %.2f %%  sim late %.1f / %.1f us, %lld over 50 us, "
                     "stolen %.0f ms%s\n",
                     row.baud, qPrintable(row.operation), row.median.wall,
                     row.median.wall / WireLimit(row.median, row.baud, config.turnaroundMs),
                     100.0 * row.median.cpu / row.median.wall, row.pacing.meanUs, row.pacing.maxUs,
                     static_cast<long long>(row.pacing.over), row.pacing.stealMs,
                     row.allOk ? "" : "  FAILED");
    };
    qint64 simulatorPeakKb = -1; // km17sim serving the KM runs at the first baud rate

    for (const QString& baudText : parser.value("bauds").split(',', Qt::SkipEmptyParts)) {
        const int baud = baudText.toInt();
        const int n = reps.value(baud, 5);
        for (const QString model : {"KM", "KN", "KR"}) {
            const bool dumps = model == QLatin1String("KM");
            if (!ops.contains("read") && !ops.contains("write") &&
                !(dumps && (ops.contains("flash") || ops.contains("list"))))
                continue;
            Session session(config, baud, model, dumps ? listState : QString());
            if (!session.Error().isEmpty()) {
                std::fprintf(stderr, "km17bench: %s\n", qPrintable(session.Error()));
                return 1;
            }
            uclKtif& link = session.Link();
            clsInstrument record;
            // n runs of one operation, with the simulator's pacing over just those runs.
            const auto run = [&](const QString& name, const std::function<void()>& prepare,
                                 const std::function<bool()>& operation) {
                std::vector<Sample> samples;
                session.TakePacing();
                const double steal = StealMs();
                for (int i = 0; i < n; ++i) {
                    if (prepare) prepare();
                    samples.push_back(session.Measure(operation));
                }
                Row row = Summarise(baud, name, samples);
                row.pacing = session.TakePacing();
                if (steal >= 0) row.pacing.stealMs = StealMs() - steal;
                report(row);
            };
            if (ops.contains("read")) {
                run("read-all " + model, {}, [&] { return link.GetInstrument(&record); });
            } else if (!link.GetInstrument(&record)) {
                std::fprintf(stderr, "km17bench: read before the write failed\n");
                return 1;
            }
            if (ops.contains("write"))
                run(
                    "write-all " + model, [&] { record.SetChangeFlags(true, true); },
                    [&] { return link.SetInstrument(&record); });
            if (dumps && ops.contains("flash")) {
                const QString image = session.Path("flash.bin");
                run("FLASH dump", {}, [&] { return link.GetBinDump(image, 0, 511); });
            }
            if (dumps && ops.contains("list")) {
                const QString list = session.Path("DumpEF.dat");
                run(QStringLiteral("EF list (%1 B)").arg(config.listBytes), {},
                    [&] { return link.GetRomDump2(list); });
            }
            if (simulatorPeakKb < 0 && model == QLatin1String("KM"))
                simulatorPeakKb = session.SimulatorPeakKb();
        }
    }

    const TimerFloor floor = MeasureTimerFloor(5, !config.simPrefix.isEmpty());
    std::fputs(qPrintable(TimerFloorText(floor)), stderr);
    QString table = QStringLiteral("km17sim ran at %1 priority.\n\n")
                        .arg(config.simPrefix.isEmpty() ? "normal" : "real-time (chrt -f 10)") +
                    TimerFloorText(floor) + "\n" + Table(rows, config);
    if (parser.isSet("programs")) {
        table += "\n" + ProgramsTable(QCoreApplication::applicationDirPath(), config.simProgram, 5,
                                      simulatorPeakKb, &failed);
    }
    std::fputs(qPrintable(table), stdout);
    if (parser.isSet("markdown")) {
        QFile file(parser.value("markdown"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            std::fprintf(stderr, "km17bench: cannot write %s\n", qPrintable(parser.value("markdown")));
            return 1;
        }
        file.write(table.toUtf8());
    }
    return failed ? 1 : 0;
}
