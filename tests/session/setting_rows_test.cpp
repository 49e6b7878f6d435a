// Every setting row end to end: a value written to the simulator comes back the same through the
// parser, the read-back comparison finds nothing, and a settings file carries it unchanged. The
// simulator has its own encodings, so a row whose write, read or file form disagrees shows here.
#include "model/setting_table.h"
#include "model/value_checks.h"
#include "records/settings_file.h"
#include "session/write_guard.h"
#include "session_fixture.h"

namespace {

using SettingTable::Row;

QVariant int16(int v) {
    return QVariant::fromValue(qint16(v));
}

// Values the instrument accepts for the row: its check rule's, or chosen here for the rows
// whose limits are kept elsewhere.
QList<QVariant> allowedValues(const Row& row) {
    using ValueChecks::SettingFormat;
    const ValueChecks::SettingRule& rule = row.rule;
    switch (rule.format) {
    case SettingFormat::Range: {
        QList<QVariant> out{int16(rule.min), int16(rule.max)};
        if (rule.min < 10 && rule.max > 10) out << int16(10);
        return out;
    }
    case SettingFormat::List: {
        QList<QVariant> out;
        for (int i = 0; i < QString::fromLatin1(rule.items).split('|').size(); ++i)
            out << int16(i);
        return out;
    }
    case SettingFormat::SpecNo:
        return {"KM-STD*9", "A"};
    case SettingFormat::Awakening:
        return {"2405061230", "0000000000"};
    case SettingFormat::SensorDate:
        return {"240229", "000101"};
    default:
        break;
    }
    const QString name = QLatin1String(row.property);
    if (name == "SerialNo") return {"SN 12-*", "X"};
    if (name == "DummySerial") return {"FN-77", "9"};
    if (name == "StationID") return {"ST-3", "-*-"};
    if (name == "UserID") return {"USER 9", "Q"};
    if (name == "SpecType") return {"0", "1", "2"};
    if (name == "AIdata" || name == "AJdata") return {int16(0), int16(10), int16(255)};
    if (name == "Intervals") return {int16(ValueChecks::IntervalChoices.front()), int16(600)};
    return {};
}

// A file holds more than the instrument accepts: a value read from an instrument outside the
// grid's limits must come back from the file as it was.
QList<QVariant> fileValues(const Row& row) {
    QList<QVariant> out = allowedValues(row);
    using SettingTable::WriteAs;
    const WriteAs as = row.file.as;
    if (as == WriteAs::Dec || as == WriteAs::Hex || as == WriteAs::Hex4 || as == WriteAs::Hex2)
        out << int16(10) << int16(255);
    if (as == WriteAs::Dec || as == WriteAs::Hex || as == WriteAs::Hex4) out << int16(-1);
    return out;
}

class SettingRows : public SessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SettingRows, WrittenValuesReadBackAndTravelInSettingsFiles) {
    const QString model = GetParam();
    Start(model);
    clsInstrument record;
    ASSERT_TRUE(link->GetInstrument(&record));

    for (int round = 0; round < 3; ++round) {
        record.ClearChangeFlags();
        for (const Row& row : SettingTable::Rows()) {
            if (row.writeStep == 0 || !SettingTable::AppliesTo(row, record)) continue;
            const QList<QVariant> values = allowedValues(row);
            ASSERT_FALSE(values.isEmpty()) << row.code << " has no values to try";
            SettingTable::Property(row).set(record, 0, values[round % values.size()]);
        }
        const QStringList pending = session::PendingWrites(record);
        const clsInstrument intended = record;
        ASSERT_TRUE(link->SetInstrument(&record)) << "round " << round;
        clsInstrument back;
        ASSERT_TRUE(link->GetInstrument(&back));
        for (const Row& row : SettingTable::Rows()) {
            if (row.writeStep == 0 || !SettingTable::AppliesTo(row, record)) continue;
            EXPECT_EQ(SettingTable::Value(row, back).toString(),
                      SettingTable::Value(row, intended).toString())
                << model.toStdString() << " " << row.code << " round " << round;
        }
        for (const session::Difference& d : session::CompareWritten(intended, back, pending))
            ADD_FAILURE() << session::DifferenceLine(d).toStdString();
    }

    for (int round = 0; round < 6; ++round) {
        clsInstrument out = record;
        for (const Row& row : SettingTable::Rows()) {
            const QList<QVariant> values = fileValues(row);
            if (row.file.as != SettingTable::WriteAs::None && !values.isEmpty())
                SettingTable::Property(row).set(out, 0, values[round % values.size()]);
        }
        const QString path = dir.filePath(QStringLiteral("round%1.seq").arg(round));
        ASSERT_TRUE(ExportSettingsFile(out, path));
        clsInstrument in;
        QStringList warnings;
        ASSERT_TRUE(ImportSettingsFile(in, path, &warnings));
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join("|").toStdString();
        for (const Row& row : SettingTable::Rows()) {
            if (row.file.as == SettingTable::WriteAs::None || !SettingTable::AppliesTo(row, out)) continue;
            EXPECT_EQ(SettingTable::Value(row, in).toString(), SettingTable::Value(row, out).toString())
                << model.toStdString() << " " << row.code << " file round " << round;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Models, SettingRows, ::testing::Values("KM", "KN", "KR"));

} // namespace
