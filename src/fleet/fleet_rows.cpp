/*
 * Builds fleet events from settings-record rows, either rendered from an instrument record in
 * memory or read from existing settings-record files. FleetEventFromRow is the single row parser.
 * It takes the kind, time and identity from fixed columns, the limits and the last calibration and
 * bump from others, and every remaining column into the snapshot under its header name. Setting
 * changes come from comparing two snapshots position by position. The earlier snapshot is either
 * the record as read before a write or the previous row of the same serial in a file.
 * FleetCalibrationFromRecord reads the first gas channel's values straight from the record.
 */
#include "fleet/fleet_rows.h"

#include "model/datetime.h"
#include "model/instrument.h"
#include "model/reading.h"
#include "records/settings_record.h"
#include "records/spreadsheet_text.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHash>

namespace {

// Columns of the settings record, counted from 0.
enum Column {
    Action = 0,
    PcTime = 1,
    // Columns without a name here are not interpreted; they reach the event only through the
    // snapshot.
    Type = 3,
    SpecNo = 4,
    SerialNo = 5,
    StationId = 8,
    UserId = 9,
    CalInterval = 12,
    BumpFunction = 30,
    BumpLimit = 31,
    Gas = 38,
    LastCal = 44,
    CalBefore = 45,
    CalAfter = 46,
    LastBump = 47,
    BumpResult = 48,
    BumpConcentration = 49,
};

// An integer parse that tolerates surrounding whitespace. Empty text or "-----" gives none, which
// stays distinct from a real 0.
std::optional<int> days(const QString& text) {
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(v) : std::nullopt;
}

// A record shows an identity text it never read as dashes; that is no value of the instrument.
QString identity(const QString& field) {
    // Counting dashes against the length: "----" counts 4 of 4 and becomes empty, while "A-12"
    // keeps its text. An empty field counts 0 of 0 and stays empty.
    const QString text = FromSpreadsheetText(field).trimmed();
    return text.count(QLatin1Char('-')) == text.size() ? QString() : text;
}

// A date that parses but that IsRealDate rejects gives an invalid QDateTime, which the callers
// treat as no record.
QDateTime instrumentDate(const QString& text) {
    DateTime d = 0;
    if (!ParseFileDate(text, d) || !IsRealDate(d)) return {};
    return FromDateTime(d);
}

} // namespace

std::optional<FleetEvent> FleetEventFromRow(const QStringList& header, const QStringList& row,
                                            const QString& program) {
    // Any other column count is refused, so every fixed column index below is in range.
    if (row.size() != SettingsRecordColumns) return std::nullopt;
    FleetEvent e;
    const QString action = row[Action];
    // Only Read, Write and WriteID rows become events, and WriteID counts as a write.
    if (action == QLatin1String("Read"))
        e.kind = FleetOperation::Read;
    else if (action == QLatin1String("Write") || action == QLatin1String("WriteID"))
        e.kind = FleetOperation::Write;
    else
        return std::nullopt;
    DateTime at = 0;
    // Unlike the instrument dates below, the PC time only has to parse; it is not passed through
    // IsRealDate.
    if (!ParseFileDate(row[PcTime], at)) return std::nullopt;
    e.at = FromDateTime(at);
    e.serialNo = identity(row[SerialNo]);
    if (e.serialNo.isEmpty()) return std::nullopt;
    e.model = row[Type].trimmed();
    e.specNo = identity(row[SpecNo]);
    e.station = identity(row[StationId]);
    e.userId = identity(row[UserId]);
    e.program = program;
    // Gas compares the raw field with exactly five dashes before decoding, whereas the identity
    // fields accept any run of dashes.
    e.gas = row[Gas] == QLatin1String("-----") ? QString() : FromSpreadsheetText(row[Gas]).trimmed();
    e.calLimitDays = days(row[CalInterval]);
    // Bumps are not due on an instrument whose bump test function is off.
    e.bumpLimitDays =
        row[BumpFunction] == QLatin1String("OFF") ? std::optional<int>(0) : days(row[BumpLimit]);
    // Each test takes its result from one column and a labelled detail from another. For example,
    // CalAfter "50" and CalBefore "48" give result "50" and detail "before 48".
    if (const QDateTime cal = instrumentDate(row[LastCal]); cal.isValid())
        e.tests.append({FleetTestRecord::Kind::Calibration, cal, row[CalAfter].trimmed(),
                        QStringLiteral("before %1").arg(row[CalBefore].trimmed())});
    if (const QDateTime bump = instrumentDate(row[LastBump]); bump.isValid())
        e.tests.append({FleetTestRecord::Kind::Bump, bump, row[BumpResult].trimmed(),
                        QStringLiteral("concentration %1").arg(row[BumpConcentration].trimmed())});
    // Skipping the action and PC time makes snapshot position 0 the row's column 2, which is the
    // position changesBetween leaves out. A header shorter than the row names a column by its
    // 1-based number.
    for (int c = 0; c < row.size(); ++c)
        if (c != Action && c != PcTime)
            e.snapshot.append({c < header.size() ? header[c] : QString::number(c + 1),
                               FromSpreadsheetText(row[c]).trimmed()});
    return e;
}

static QList<FleetSettingChange> changesBetween(const FleetEvent& before, const FleetEvent& after) {
    QList<FleetSettingChange> out;
    // Compares by position, not by name, over the shorter snapshot only, so both snapshots must
    // come from rows with the same layout.
    for (qsizetype i = 0; i < after.snapshot.size() && i < before.snapshot.size(); ++i) {
        // The instrument's clock moves on between any two rows; it is no setting.
        if (i == 0) continue;
        if (before.snapshot[i].second != after.snapshot[i].second)
            out.append({after.snapshot[i].first, before.snapshot[i].second, after.snapshot[i].second});
    }
    return out;
}

FleetEvent FleetEventFromRecord(const clsInstrument& record, FleetOperation kind, const QString& program,
                                const clsInstrument* before) {
    const QStringList header = SettingsRecordHeader();
    // The row's action only names the kind of row; reads and writes look alike otherwise.
    FleetEvent e =
        FleetEventFromRow(header, SettingsRecordRow(record, kind == FleetOperation::Write ? 1 : 0), program)
            .value_or(FleetEvent{});
    // The row flag (1 for a write, 0 otherwise) only selects the action text. If the row does not
    // parse, for example for lack of a serial, a default event is kept, and it still gets the id,
    // kind, time and program set here.
    e.id = NewFleetEventId();
    e.kind = kind;
    // The current time replaces the time the row carried.
    e.at = CurrentDateTime();
    e.program = program;
    if (before) {
        // The earlier record is rendered as a read row; only the snapshots are compared, so its
        // action text makes no difference.
        const auto old = FleetEventFromRow(header, SettingsRecordRow(*before, 0), program);
        if (old) e.changes = changesBetween(*old, e);
    }
    return e;
}

FleetCalibration FleetCalibrationFromRecord(const clsInstrument& record,
                                            const std::optional<FleetCylinder>& cylinder) {
    FleetCalibration c;
    c.cylinder = cylinder;
    // With gas channel 0 disabled, only the cylinder is filled and every text stays empty.
    if (!record.GasEnabled(0)) return c;
    const qint16 points = record.GasPoint(0);
    // Every value is formatted by FormatReading with the channel's GasPoint, as the program shows
    // it.
    const auto shown = [points](float value) { return FormatReading(value, points); };
    c.gas = record.GasName(0).trimmed();
    c.unit = record.GasUnit(0).trimmed();
    c.fullScale = shown(record.GasFullScale(0));
    c.warning = shown(record.Warning(0));
    c.alarm = shown(record.Alarm(0));
    c.stel = shown(record.Stel(0));
    c.twa = shown(record.Twa(0));
    // Before and after values are filled only together with a real calibration date, so they never
    // go without one.
    if (IsRealDate(record.CalibDate(0))) {
        c.calibratedAt = FromDateTime(record.CalibDate(0));
        c.before = shown(record.CalibBefore(0));
        c.after = shown(record.CalibAfter(0));
    }
    return c;
}

FleetImport ImportSettingsRecord(const QString& path) {
    FleetImport out;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.problems << QStringLiteral("%1: %2").arg(path, f.errorString());
        return out;
    }
    // Splitting on LF and then stripping one trailing CR reads LF and CRLF files alike.
    const QString text = QString::fromUtf8(f.readAll());
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& l : lines)
        if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
    // A file with no text splits into one empty line and is reported here as empty.
    if (lines.isEmpty() || lines.first().isEmpty()) {
        out.problems << QStringLiteral("%1: empty").arg(path);
        return out;
    }
    // Semicolon wins only when splitting by it gives the full column count; otherwise comma is
    // used.
    const QChar sep = lines.first().split(QLatin1Char(';')).size() == SettingsRecordColumns
                          ? QLatin1Char(';')
                          : QLatin1Char(',');
    const QStringList header = lines.first().split(sep);
    // Checked again with the separator that was chosen, so a file matching neither form is
    // reported with its comma count.
    if (header.size() != SettingsRecordColumns) {
        out.problems << QStringLiteral("%1: not a settings record (%2 columns in the header)")
                            .arg(path)
                            .arg(header.size());
        return out;
    }
    QHash<QString, FleetEvent> previous;
    QDateTime lastAt;
    // n counts from the header at 0, so n + 1 is the line number as the file shows it.
    for (qsizetype n = 1; n < lines.size(); ++n) {
        if (lines[n].isEmpty()) continue;
        auto e = FleetEventFromRow(header, lines[n].split(sep), QStringLiteral("import"));
        if (!e) {
            out.problems << QStringLiteral("%1 line %2: not a read or write row").arg(path).arg(n + 1);
            continue;
        }
        // The id is the SHA-1 hex of the raw line, so the same row gets the same id on every
        // import; identical rows within one file also share an id.
        e->id = QStringLiteral("import-") +
                QString::fromLatin1(
                    QCryptographicHash::hash(lines[n].toUtf8(), QCryptographicHash::Sha1).toHex());
        // Rows keep their order in the file, also within the second the file records.
        if (lastAt.isValid() && e->at <= lastAt && e->at.addSecs(1) > lastAt) e->at = lastAt.addMSecs(1);
        // The adjusted time is what the next row compares against, so ties chain: three rows all
        // at 10:00:00.000 become .000, .001 and .002, while a row a full second later keeps its
        // own time.
        lastAt = e->at;
        const auto it = previous.constFind(e->serialNo);
        // Only writes get changes, and only against the last row of the same serial, read or
        // write; an instrument's first row in the file has none.
        if (e->kind == FleetOperation::Write && it != previous.cend()) e->changes = changesBetween(*it, *e);
        previous.insert(e->serialNo, *e);
        out.events.append(*e);
    }
    return out;
}
