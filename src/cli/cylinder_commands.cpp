#include "cli/cylinder_commands.h"

#include "cli/cli_messages.h"
#include "cli/cli_options.h"
#include "cli/fleet_commands.h"
#include "fleet/fleet_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>

namespace cli {
namespace {

const char* kHelp =
    "Usage: km17ctl [--db URL] [--folder DIR] cylinder add LOT --gas GAS --conc N --unit UNIT\n"
    "                                            --expires YYYY-MM-DD\n"
    "       km17ctl [--db URL] [--folder DIR] [--json] cylinder list\n\n"
    "The register of calibration gas cylinders in the fleet records.\n"
    "  cylinder add    adds a cylinder, or replaces what the register holds for LOT: its gas\n"
    "                  (as the instrument names it, e.g. CO), certified concentration and unit\n"
    "                  (e.g. ppm, %LEL, vol%) and the last day it may be used\n"
    "  cylinder list   every cylinder; expired ones are marked\n\n"
    "A span with --cylinder LOT is refused (exit status 2, nothing sent) when the cylinder has\n"
    "expired or its gas or unit is not the instrument's. The database is chosen as for\n"
    "km17ctl history (see km17ctl history --help).\n";

const QStringList kOptions = {"--gas", "--conc", "--unit", "--expires"};

void Print(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
}

void Expect(bool ok, const char* synopsis) {
    if (!ok)
        throw Failure(ExitUsage, QStringLiteral("usage: km17ctl [options] %1").arg(QLatin1String(synopsis)));
}

QString Needed(const FleetOptions& o, const QString& name) {
    const QString value = o.values.value(name).trimmed();
    if (value.isEmpty()) throw Failure(ExitUsage, QStringLiteral("cylinder add needs %1").arg(name));
    return value;
}

} // namespace

FleetOptions ParseCylinderOptions(const QStringList& arguments) {
    return ParseFleetOptions(arguments, kOptions);
}

FleetCylinder CylinderToAdd(const FleetOptions& o) {
    Expect(o.words.size() == 3 && !o.json,
           "cylinder add LOT --gas GAS --conc N --unit UNIT --expires YYYY-MM-DD");
    FleetCylinder c;
    c.lot = o.words[2].trimmed();
    if (c.lot.isEmpty())
        throw Failure(ExitUsage, QStringLiteral("a lot number has 1 to %1 characters").arg(kCylinderLotMax));
    c.gas = Needed(o, QStringLiteral("--gas"));
    c.unit = Needed(o, QStringLiteral("--unit"));
    if (const auto over = FleetCylinderOverLong(c)) {
        using Field = FleetCylinderTooLong::Field;
        const QString name = over->field == Field::Lot   ? QStringLiteral("a lot number")
                             : over->field == Field::Gas ? QStringLiteral("--gas")
                                                         : QStringLiteral("--unit");
        throw Failure(ExitUsage, QStringLiteral("%1 takes at most %2 characters").arg(name).arg(over->limit));
    }
    const QString conc = Needed(o, QStringLiteral("--conc"));
    bool ok = false;
    c.concentration = conc.toDouble(&ok);
    if (!ok || !std::isfinite(c.concentration) || c.concentration <= 0)
        throw Failure(ExitUsage, QStringLiteral("--conc takes a number above 0, not \"%1\"").arg(conc));
    const QString expires = Needed(o, QStringLiteral("--expires"));
    c.expires = QDate::fromString(expires, Qt::ISODate);
    if (!c.expires.isValid())
        throw Failure(ExitUsage,
                      QStringLiteral("--expires takes a date YYYY-MM-DD, not \"%1\"").arg(expires));
    return c;
}

namespace {

int Add(const FleetOptions& o) {
    const FleetCylinder c = CylinderToAdd(o);
    FleetStore store;
    OpenFleetStore(store, o);
    if (!store.SaveCylinder(c)) throw Failure(ExitFile, store.Error());
    Print(QStringLiteral("cylinder %1: %2 %3 %4, expires %5\n")
              .arg(c.lot, c.gas, QString::number(c.concentration, 'g', 10), c.unit,
                   c.expires.toString(Qt::ISODate)));
    return ExitOk;
}

int List(const FleetOptions& o) {
    Expect(o.words.size() == 2 && o.values.isEmpty(), "cylinder list");
    FleetStore store;
    OpenFleetStore(store, o);
    const QList<FleetCylinder> cylinders = store.Cylinders();
    if (!store.Error().isEmpty()) throw Failure(ExitFile, store.Error());
    const QDate today = QDate::currentDate();
    if (o.json) {
        QJsonArray out;
        for (const FleetCylinder& c : cylinders)
            out.append(QJsonObject{{"lot", c.lot},
                                   {"gas", c.gas},
                                   {"concentration", c.concentration},
                                   {"unit", c.unit},
                                   {"expires", c.expires.toString(Qt::ISODate)},
                                   {"expired", c.expires < today}});
        Print(QString::fromUtf8(QJsonDocument(out).toJson()));
        return ExitOk;
    }
    for (const FleetCylinder& c : cylinders)
        Print(QStringLiteral("%1  %2  %3 %4  expires %5%6\n")
                  .arg(c.lot, c.gas, QString::number(c.concentration, 'g', 10), c.unit,
                       c.expires.toString(Qt::ISODate),
                       c.expires < today ? QStringLiteral("  EXPIRED") : QString()));
    return ExitOk;
}

} // namespace

std::optional<int> RunCylinderCommand(const QStringList& arguments) {
    if (FleetCommandWord(arguments) != QLatin1String("cylinder")) return std::nullopt;
    try {
        const FleetOptions o = ParseCylinderOptions(arguments);
        if (o.help) {
            Print(QLatin1String(kHelp));
            return ExitOk;
        }
        Expect(!o.within, "cylinder add LOT ... | cylinder list");
        const QString sub = o.words.value(1);
        if (sub == QLatin1String("add")) return Add(o);
        if (sub == QLatin1String("list")) return List(o);
        Expect(false, "cylinder add LOT --gas GAS --conc N --unit UNIT --expires YYYY-MM-DD | cylinder list");
        return ExitUsage;
    } catch (const Failure& failure) {
        std::fputs(ErrorLine(failure.message).toLocal8Bit().constData(), stderr);
        return failure.status;
    }
}

} // namespace cli
