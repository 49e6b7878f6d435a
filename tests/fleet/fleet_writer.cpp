// fleet_writer URL FOLDER PREFIX COUNT: records COUNT events for instruments PREFIX-0.. and one
// shared instrument, so two of these at once contend for the same rows.
#include "fleet/fleet_recorder.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 5) return 2;
    QString error;
    const FleetLocation location = FleetParseLocation(a[1], &error);
    if (!error.isEmpty()) return 2;
    int problems = 0;
    FleetRecorder recorder(location, a[2],
                           [&](const QString& m) { std::fprintf(stderr, "%s\n", qPrintable(m)); });
    const int count = a[4].toInt();
    for (int n = 0; n < count; ++n) {
        FleetEvent e;
        e.id = NewFleetEventId();
        e.serialNo = n % 2 ? QStringLiteral("SHARED") : QStringLiteral("%1-%2").arg(a[3]).arg(n);
        e.model = QStringLiteral("KR");
        e.kind = FleetOperation::Write;
        e.at = QDateTime::currentDateTime();
        e.program = QStringLiteral("writer");
        e.changes = {{QStringLiteral("Alarm"), QString::number(n), QString::number(n + 1)}};
        e.tests = {{FleetTestRecord::Kind::Calibration, QDateTime(QDate(2024, 1, 1), QTime(0, 0)), "ok", {}}};
        if (recorder.Record(e) != FleetRecorder::Result::Stored) ++problems;
    }
    return problems == 0 ? 0 : 1;
}
