// A span with a cylinder of the register: refused before anything is sent when the cylinder
// does not fit the instrument, else its concentration is written first and the span recorded
// with the cylinder it used.
#include "session_fixture.h"

#include "fleet/fleet_store.h"
#include "model/datetime.h"

namespace {

const QDate Today = QDate::currentDate();

FleetCylinder Cylinder(const QString& gas, double concentration, const QString& unit, QDate expires = Today) {
    return {QStringLiteral("L1"), gas, concentration, unit, expires};
}

} // namespace

// The instrument is a KR for CO, 0 to 500 ppm in steps of 1, warning point 25.
TEST_F(SessionTest, CylinderRefusalNamesWhatDoesNotFit) {
    Start("KR");
    clsInstrument co;
    ASSERT_TRUE(s->ReadAll(co).Ok());
    struct Case {
        FleetCylinder cylinder;
        const char* refusal; // part of the reason, or nullptr when the cylinder fits
    };
    const Case cases[] = {
        {Cylinder("CO", 50, "ppm", Today.addDays(-1)), "expired on"},
        {Cylinder("CO", 50, "ppm", QDate()), "expired on"},
        {Cylinder("CO", 50, "ppm", Today), nullptr},
        {Cylinder(" co ", 50, "PPM"), nullptr},
        {Cylinder("H2S", 50, "ppm"), "holds H2S; the 17-Series measures CO"},
        {Cylinder("CO", 50, "%LEL"), "certified in %LEL; the 17-Series measures in ppm"},
        {Cylinder("CO", 600, "ppm"), "does not fit"},
        {Cylinder("CO", 10, "ppm"), "does not fit"}, // below the warning point
        {Cylinder("CO", 50.4, "ppm"), "would take it as 50"},
        {Cylinder("CO", 0, "ppm"), "does not fit"},
    };
    for (const Case& c : cases) {
        const QString why = session::CylinderRefusal(c.cylinder, co, Today);
        if (c.refusal)
            EXPECT_TRUE(why.contains(QLatin1String(c.refusal)))
                << c.cylinder.gas.toStdString() << ": " << why.toStdString();
        else
            EXPECT_TRUE(why.isEmpty()) << why.toStdString();
    }
    EXPECT_TRUE(
        session::CylinderRefusal(Cylinder("CO", 50, "ppm"), clsInstrument(), Today).contains("no gas"));
}

TEST_F(SessionTest, RefusedCylinderSendsNoCalibrationCommand) {
    Start("KR");
    for (const FleetCylinder& cylinder :
         {Cylinder("CO", 50, "ppm", Today.addDays(-1)), Cylinder("H2S", 50, "ppm")}) {
        sim->clearCounters();
        session::SpanRequest request;
        request.cylinder = cylinder;
        const session::CalibrationReport report = s->Span(request);
        EXPECT_EQ(report.outcome.kind, session::OutcomeKind::ValueCheckFailed);
        EXPECT_FALSE(report.refusal.isEmpty());
        EXPECT_FALSE(report.completed);
        // At most the gas is read to compare it.
        for (const QString& sent : sim->commands())
            EXPECT_TRUE(sent.startsWith("GJ,R")) << sent.toStdString();
    }
}

TEST_F(SessionTest, SpanWithCylinderWritesItsConcentrationAndIsRecordedWithIt) {
    Start("KR");
    s->EnableFleet(dir.filePath("fleet.sqlite"), "km17ctl");
    clsInstrument record;
    ASSERT_TRUE(s->ReadAll(record).Ok());
    sim->clearCounters();

    clsInstrument history;
    session::SpanRequest request;
    request.cylinder = Cylinder("CO", 60, "ppm", Today.addDays(30));
    request.history = &history;
    const session::CalibrationReport report = s->Span(request);
    ASSERT_TRUE(report.outcome.Ok()) << report.outcome.message.toStdString();
    EXPECT_TRUE(report.calibrationGasWritten);
    EXPECT_EQ(sim->commands(), (QStringList{"GJ,R,", "SA,W,   60", "S1,W,", "SO,R,"}));
    EXPECT_EQ(sim->state().number("AutoCalib"), 60.0);
    EXPECT_EQ(history.CalibAfter(0), 60.0f);

    // And a span without a cylinder afterwards is recorded as such.
    ASSERT_TRUE(s->Span({}).outcome.Ok());

    FleetStore store;
    ASSERT_TRUE(store.Open(FleetParseLocation(dir.filePath("fleet.sqlite"), nullptr)));
    const QList<FleetEvent> calibrations = store.Calibrations(record.SerialNo().trimmed());
    ASSERT_EQ(calibrations.size(), 2) << store.Error().toStdString();
    ASSERT_TRUE(calibrations[0].calibration->cylinder.has_value());
    EXPECT_EQ(*calibrations[0].calibration->cylinder, request.cylinder);
    // The record carries the calibration record the span left, as the instrument reported it.
    EXPECT_EQ(calibrations[0].calibration->after, "60");
    EXPECT_EQ(calibrations[0].calibration->calibratedAt, FromDateTime(history.CalibDate(0)));
    EXPECT_EQ(calibrations[0].calibration->gas, "CO");
    EXPECT_FALSE(calibrations[1].calibration->cylinder.has_value());
    ASSERT_TRUE(s->LastCalibration().has_value());
    EXPECT_EQ(s->LastCalibration()->id, calibrations[1].id);
}
