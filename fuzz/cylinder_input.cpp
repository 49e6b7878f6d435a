// Every outside input of the cylinder register. The first byte picks a simulated instrument, the
// second the day the check runs on, the third how the cylinder arrives: as km17ctl's cylinder
// command line (arguments separated by NUL bytes), or as any values a register row may hold. A
// cylinder the command accepts must store and read back equal; a cylinder the check refuses must
// never let a span through, and one it passes must fit the instrument's gas.
#include "cli/cli_options.h"
#include "cli/cylinder_commands.h"
#include "fuzz_support.h"
#include "scratch_fleet.h"
#include "simulated_instruments.h"

#include <QSqlQuery>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

[[noreturn]] void Finding(const char* what, const FleetCylinder& c) {
    std::fprintf(stderr, "%s: lot \"%s\" gas \"%s\" %.17g \"%s\" expires %s\n", what, qPrintable(c.lot),
                 qPrintable(c.gas), c.concentration, qPrintable(c.unit),
                 qPrintable(c.expires.toString(Qt::ISODate)));
    std::abort();
}

FleetCylinder FromRow(fuzz::Input& in) {
    FleetCylinder c;
    c.lot = QString::fromUtf8(in.Take(in.Byte() % 80));
    c.gas = QString::fromUtf8(in.Take(in.Byte() % 12));
    quint64 bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | in.Byte();
    std::memcpy(&c.concentration, &bits, sizeof c.concentration);
    c.unit = QString::fromUtf8(in.Take(in.Byte() % 12));
    c.expires = QDate::fromString(QString::fromUtf8(in.Take(in.Byte() % 16)), Qt::ISODate);
    return c;
}

FleetStore& Store() {
    static const fuzz::ScratchFleet fleet = fuzz::OpenScratchFleet(QStringLiteral("cylinders.sqlite"));
    QSqlQuery q(fleet.raw);
    if (!q.exec(QStringLiteral("DELETE FROM cylinders"))) std::abort();
    return fleet.store;
}

bool Same(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    fuzz::SimulatedInstruments();
    Store();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const clsInstrument& gas = fuzz::SimulatedInstruments()[in.Byte() % fuzz::SimulatedInstruments().size()];
    const QDate today = QDate(2025, 6, 1).addDays(qint8(in.Byte()) * 30);
    const bool commandLine = !(in.Byte() & 1);
    FleetStore& store = Store();

    FleetCylinder c;
    if (commandLine) {
        QStringList arguments;
        for (const QByteArray& part : in.Rest().split('\0'))
            arguments << QString::fromUtf8(part);
        try {
            c = cli::CylinderToAdd(cli::ParseCylinderOptions(arguments));
        } catch (const cli::Failure& failure) {
            if (failure.status != cli::ExitUsage || failure.message.isEmpty()) std::abort();
            return 0;
        }
        if (c.lot.isEmpty() || c.lot.size() > kCylinderLotMax || c.lot != c.lot.trimmed() ||
            c.gas.trimmed().isEmpty() || c.gas.size() > kCylinderGasMax || c.unit.trimmed().isEmpty() ||
            c.unit.size() > kCylinderUnitMax || !std::isfinite(c.concentration) || !(c.concentration > 0) ||
            !c.expires.isValid())
            Finding("cylinder add accepted a value it should refuse", c);
        if (!store.SaveCylinder(c)) Finding(qPrintable(QStringLiteral("not stored: ") + store.Error()), c);
        const std::optional<FleetCylinder> back = store.Cylinder(c.lot);
        if (!back || *back != c)
            Finding("the register read back another cylinder", back.value_or(FleetCylinder{}));
    } else {
        c = FromRow(in);
        store.SaveCylinder(c); // a row the schema refuses is no row
        const std::optional<FleetCylinder> back = store.Cylinder(c.lot);
        if (back && back->lot != c.lot) Finding("a lookup found another lot", *back);
    }

    const QString why = session::CylinderRefusal(c, gas, today);
    if (why.isEmpty()) {
        const float sent = float(c.concentration);
        if (!c.expires.isValid() || c.expires < today || !gas.GasEnabled(0) || !Same(c.gas, gas.GasName(0)) ||
            !Same(c.unit, gas.GasUnit(0)) || !std::isfinite(c.concentration) || !(c.concentration > 0) ||
            !std::isfinite(sent) ||
            std::abs(sent - c.concentration) > 1e-5 * std::max(1.0, c.concentration) ||
            c.concentration > gas.GasFullScale(0) * (1 + 1e-6))
            Finding("the cylinder check passed a cylinder that does not fit", c);
        return 0;
    }
    // Refused: the span must end before the link is used (no link is open here).
    static uclKtif& link = *new uclKtif;
    static session::Session& s = *new session::Session(link, fuzz::ScratchFolder());
    session::SpanRequest request;
    request.cylinder = c;
    request.today = today;
    request.gas = &gas;
    const session::CalibrationReport report = s.Span(request);
    if (report.outcome.Ok() || report.outcome.kind != session::OutcomeKind::ValueCheckFailed ||
        report.refusal.isEmpty() || report.calibrationGasWritten || report.completed)
        Finding("a refused cylinder let a span through", c);
    return 0;
}
