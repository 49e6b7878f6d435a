// km17bench: runs whole link operations against km17sim on a pseudo-terminal paced at a baud rate
// and compares the wall time with what the wire allows, together with the CPU time we spent.
//
// A pseudo-terminal does not pace bytes itself; km17sim does, for its replies only (10 bits a
// byte, plus its turnaround before each reply). So two limits are reported: the wire limit of a
// real line (bytes both ways) and the paced limit the simulator actually enforces (reply bytes).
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
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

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

struct Row {
    int baud = 0;
    QString operation;
    int reps = 0;
    Sample median;
    bool allOk = true;
};

struct Config {
    QString simProgram;
    int turnaroundMs = 0;
    int tickMs = 100;
    int listBytes = 8192;
    QString logFolder; // empty: a temporary folder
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
        process_.start(config.simProgram, args);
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
           "wall |\n";
    out += "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    for (const Row& r : rows) {
        const Sample& s = r.median;
        const double wire = WireLimit(s, r.baud, config.turnaroundMs);
        const double paced = PacedLimit(s, r.baud, config.turnaroundMs);
        const double perExchange = s.exchanges > 0 ? (s.wall - paced) * 1000.0 / s.exchanges : 0;
        out += QStringLiteral(
                   "| %1 | %2%3 | %4 | %5 | %6 / %7 | %8 | %9 | %10 | %11 | %12 | %13 | %14 | %15 | %16 |\n")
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
                   .arg(100.0 * s.cpu / s.wall, 0, 'f', 2);
    }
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
        std::fprintf(stderr, "%7d %-16s %8.3f s  ratio %.3f  cpu %.2f %%%s\n", row.baud,
                     qPrintable(row.operation), row.median.wall,
                     row.median.wall / WireLimit(row.median, row.baud, config.turnaroundMs),
                     100.0 * row.median.cpu / row.median.wall, row.allOk ? "" : "  FAILED");
    };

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
            std::vector<Sample> samples;
            if (ops.contains("read")) {
                for (int i = 0; i < n; ++i)
                    samples.push_back(session.Measure([&] { return link.GetInstrument(&record); }));
                report(Summarise(baud, "read-all " + model, samples));
            } else if (!link.GetInstrument(&record)) {
                std::fprintf(stderr, "km17bench: read before the write failed\n");
                return 1;
            }
            if (ops.contains("write")) {
                samples.clear();
                for (int i = 0; i < n; ++i) {
                    record.SetChangeFlags(true, true);
                    samples.push_back(session.Measure([&] { return link.SetInstrument(&record); }));
                }
                report(Summarise(baud, "write-all " + model, samples));
            }
            if (dumps && ops.contains("flash")) {
                samples.clear();
                const QString image = session.Path("flash.bin");
                for (int i = 0; i < n; ++i)
                    samples.push_back(session.Measure([&] { return link.GetBinDump(image, 0, 511); }));
                report(Summarise(baud, "FLASH dump", samples));
            }
            if (dumps && ops.contains("list")) {
                samples.clear();
                const QString list = session.Path("DumpEF.dat");
                for (int i = 0; i < n; ++i)
                    samples.push_back(session.Measure([&] { return link.GetRomDump2(list); }));
                report(Summarise(baud, QStringLiteral("EF list (%1 B)").arg(config.listBytes), samples));
            }
        }
    }

    const QString table = Table(rows, config);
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
