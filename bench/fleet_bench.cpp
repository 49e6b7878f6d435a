// km17fleetbench [--db URL] [--instruments N] [--operations M] [--record R]: what the fleet
// records cost. Times recording one operation (one transaction each, as the programs record),
// then fills the database with N instruments of M operations each and times `due` and
// `history` over it. Without --db a SQLite file in a temporary folder is used.
#include "fleet/fleet_store.h"
#include "model/local_zone.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

// Builds the n-th operation of one instrument, whose serial is the number padded to six digits
// (instrument 42 gives SN000042). Its time is base plus n hours plus instrument seconds, so the
// same n on different instruments differs by a few seconds.
FleetEvent Operation(int instrument, int n, const QDateTime& base) {
    FleetEvent e;
    e.id = NewFleetEventId();
    e.serialNo = QStringLiteral("SN%1").arg(instrument, 6, 10, QLatin1Char('0'));
    e.model = QStringLiteral("KR");
    e.gas = QStringLiteral("CO");
    e.specNo = QStringLiteral("SPEC");
    // Every third operation (n = 0, 3, 6, …) is a write and carries one change. The others are
    // reads.
    e.kind = n % 3 ? FleetOperation::Read : FleetOperation::Write;
    e.at = base.addSecs(qint64(n) * 3600 + instrument);
    e.program = QStringLiteral("bench");
    e.station = QStringLiteral("ST1");
    e.userId = QStringLiteral("U1");
    e.calLimitDays = 180;
    e.bumpLimitDays = 30;
    if (e.kind == FleetOperation::Write)
        e.changes = {{QStringLiteral("Alarm"), QString::number(n), QString::number(n + 1)}};
    // One calibration per event, dated instrument % 400 days before base, so the test dates spread
    // over 400 days across the fleet.
    e.tests = {
        {FleetTestRecord::Kind::Calibration, base.addDays(-(instrument % 400)), QStringLiteral("20.9"), {}}};
    return e;
}

// CPU time of the whole process in milliseconds, counting every thread, not wall time.
double CpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// Takes a copy to sort. For an even count it picks the upper middle: four values give index 2. No
// values give 0.
double Median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    ReadLocalZoneOnce();
    QCoreApplication app(argc, argv);
    QString url;
    int instruments = 10000, operations = 100, record = 200;
    const QStringList a = app.arguments();
    // Flags come in flag-value pairs. A last flag with no value is ignored, an unknown flag skips
    // its value, and a value that is not a number reads as 0.
    for (qsizetype i = 1; i + 1 < a.size(); i += 2) {
        if (a[i] == QLatin1String("--db"))
            url = a[i + 1];
        else if (a[i] == QLatin1String("--instruments"))
            instruments = a[i + 1].toInt();
        else if (a[i] == QLatin1String("--operations"))
            operations = a[i + 1].toInt();
        else if (a[i] == QLatin1String("--record"))
            record = a[i + 1].toInt();
    }
    QTemporaryDir dir;
    // The temporary folder, and the SQLite file in it, go away when dir is destroyed at the end of
    // main.
    if (url.isEmpty()) url = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("fleet.sqlite"));
    QString error;
    const FleetLocation location = FleetParseLocation(url, &error);
    FleetStore store;
    // A parse error is reported before the store's own error, since the store was never opened
    // with a bad location.
    if (!error.isEmpty() || !store.Open(location)) {
        std::fprintf(stderr, "%s\n", qPrintable(error.isEmpty() ? store.Error() : error));
        return 1;
    }
    const char* kind = location.kind == FleetLocation::Kind::Sqlite ? "SQLite" : "PostgreSQL";
    const QDateTime base(QDate(2024, 1, 1), QTime(8, 0));

    QList<double> costs;
    for (int n = 0; n < record; ++n) {
        // The serials lie past the filled range (0 … instruments-1) and cycle over ten
        // instruments. The history check below therefore finds only filled instruments, each with
        // exactly `operations` events.
        const FleetEvent e = Operation(instruments + 1 + n % 10, n, base);
        QElapsedTimer t;
        t.start();
        if (!store.Record(e)) {
            std::fprintf(stderr, "%s\n", qPrintable(store.Error()));
            return 1;
        }
        costs << t.nsecsElapsed() / 1e6;
    }
    std::printf("| %s | record one operation | %d | %.2f ms median, %.2f ms worst |\n", kind, record,
                Median(costs), *std::max_element(costs.begin(), costs.end()));

    QElapsedTimer fill;
    fill.start();
    QList<FleetEvent> batch;
    for (int i = 0; i < instruments; ++i) {
        for (int n = 0; n < operations; ++n)
            batch << Operation(i, n, base);
        // The batch grows by `operations` each instrument. With 100 operations it is written every
        // 200 instruments, and any remainder is written after the last one.
        if (batch.size() >= 20000 || i + 1 == instruments) {
            if (!store.RecordAll(batch)) {
                std::fprintf(stderr, "%s\n", qPrintable(store.Error()));
                return 1;
            }
            batch.clear();
        }
    }
    std::printf("| %s | fill %d instruments x %d operations | 1 | %.1f s |\n", kind, instruments, operations,
                fill.elapsed() / 1000.0);

    // Wall time, and our own CPU time: on a busy machine the first grows with the load, the
    // second hardly.
    QList<double> due, dueCpu, history, historyCpu;
    qsizetype dueCount = 0;
    for (int r = 0; r < 5; ++r) {
        QElapsedTimer t;
        double cpu = CpuMs();
        t.start();
        // The query asks for what is due within 30 days, as of 200 days after base. Only the count
        // is kept, to show beside the timing.
        dueCount = store.Due(30, base.addDays(200)).size();
        due << t.nsecsElapsed() / 1e6;
        dueCpu << CpuMs() - cpu;
        cpu = CpuMs();
        t.restart();
        const qsizetype h =
            store.History(QStringLiteral("SN%1").arg(r * 997 % instruments, 6, 10, QLatin1Char('0'))).size();
        history << t.nsecsElapsed() / 1e6;
        historyCpu << CpuMs() - cpu;
        // Each filled instrument got exactly `operations` events, so any other count means the
        // history came back wrong.
        if (h != operations)
            std::fprintf(stderr, "history gave %lld operations\n", static_cast<long long>(h));
    }
    std::printf("| %s | due --within 30 (%lld due) | 5 | %.1f ms median (CPU %.1f ms) |\n", kind,
                static_cast<long long>(dueCount), Median(due), Median(dueCpu));
    std::printf("| %s | history of one instrument | 5 | %.1f ms median (CPU %.1f ms) |\n", kind,
                Median(history), Median(historyCpu));
    return 0;
}
