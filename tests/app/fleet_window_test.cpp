/*
 * Tests the fleet window against a SQLite store in a temporary folder, with the clock pinned to
 * Now0. The fixture's Add records one event per instrument, carrying a calibration test dated a
 * given number of days back. Each test then builds a FleetWindow on that store and checks its
 * instrument table, filter, history table, status line and certificate button. The due colours
 * checked here match the ones the main window uses.
 */
#include "app/fleet_window.h"
#include "app_support.h"
#include "model/datetime.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The same instant drives both the clock and the event times, so every due date comes out an exact
// number of days from today.
const QDateTime Now0(QDate(2024, 6, 1), QTime(12, 0, 0));

class FleetWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetClock([] { return Now0; });
        location_ = FleetParseLocation(dir_.filePath("fleet.sqlite"), nullptr);
        ASSERT_TRUE(store_.Open(location_));
    }
    // The real clock is restored after each test.
    void TearDown() override { SetClock({}); }

    // An instrument calibrated calibratedDaysAgo, with a 30-day limit.
    void Add(const QString& serial, int calibratedDaysAgo, const QString& gas = "CO") {
        FleetEvent e;
        e.id = NewFleetEventId();
        e.serialNo = serial;
        e.model = "KR";
        e.gas = gas;
        // The event is dated a day before Now0, which is older than the write and span events the
        // tests add later.
        e.at = Now0.addDays(-1);
        e.program = "km17setup";
        e.calLimitDays = 30;
        e.tests = {{FleetTestRecord::Kind::Calibration, Now0.addDays(-calibratedDaysAgo), "", ""}};
        ASSERT_TRUE(store_.Record(e));
    }

    QTemporaryDir dir_;
    FleetLocation location_;
    FleetStore store_;
};

// Gives -1 when the serial is absent. The callers pass it straight to item(), so absence shows up
// as a failure there.
int RowOf(QTableWidget* t, const QString& serial) {
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 0)->text() == serial) return r;
    return -1;
}

TEST_F(FleetWindowTest, DueDatesColouredAsTheMainWindowDoes) {
    // LATE is due 10 days ago, so it is red. SOON is due in 5 days, within the 10 warning days
    // passed to the window, so it is orange. FINE is due in 29 days, so it is black.
    Add("LATE", 40); // due 10 days ago
    Add("SOON", 25); // due in 5 days, inside the 10 warning days
    Add("FINE", 1);  // due in 29 days
    FleetWindow w(location_, 10);
    QTableWidget* t = w.Instruments();
    ASSERT_EQ(t->rowCount(), 3);
    // Column 6 holds the calibration due date.
    const int calDue = 6;
    EXPECT_EQ(t->item(RowOf(t, "LATE"), calDue)->foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(t->item(RowOf(t, "SOON"), calDue)->foreground().color(), QColor(255, 128, 0));
    EXPECT_EQ(t->item(RowOf(t, "FINE"), calDue)->foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(t->item(RowOf(t, "LATE"), calDue)->text(), Now0.addDays(-10).toString("yyyy/MM/dd HH:mm:ss"));
    EXPECT_TRUE(t->item(RowOf(t, "LATE"), 8)->text().isEmpty()); // no bump limit reported
}

TEST_F(FleetWindowTest, FilterAndSelectionShowOneInstrumentsHistory) {
    Add("AB-1", 1);
    Add("CD-2", 1, "H2S");
    FleetEvent write;
    write.id = NewFleetEventId();
    write.serialNo = "CD-2";
    write.kind = FleetOperation::Write;
    write.at = Now0;
    write.program = "km17ctl";
    write.ok = false;
    write.message = "refused";
    write.changes = {{"Alarm", "50", "60"}};
    ASSERT_TRUE(store_.Record(write));

    FleetWindow w(location_, 0);
    QTableWidget* t = w.Instruments();
    // The filter matches the gas regardless of case, so "h2s" keeps only CD-2.
    w.Filter()->setText("h2s");
    EXPECT_TRUE(t->isRowHidden(RowOf(t, "AB-1")));
    EXPECT_FALSE(t->isRowHidden(RowOf(t, "CD-2")));

    t->selectRow(RowOf(t, "CD-2"));
    QTableWidget* h = w.History();
    ASSERT_EQ(h->rowCount(), 2);
    // The failed write at Now0 comes before the read from a day earlier. Its result includes the
    // message, and its change is shown as "name: old -> new".
    EXPECT_EQ(h->item(0, 1)->text(), "write"); // newest first
    EXPECT_EQ(h->item(0, 2)->text(), "failed: refused");
    EXPECT_EQ(h->item(0, 6)->text(), "Alarm: 50 -> 60");
    EXPECT_EQ(h->item(1, 1)->text(), "read");
}

TEST_F(FleetWindowTest, UnreachableDatabaseIsSaidNotShownEmpty) {
    FleetLocation nowhere = location_;
    // The folder does not exist, so the window must report the failure rather than show an empty
    // table.
    nowhere.path = dir_.filePath("no/such/folder/fleet.sqlite");
    FleetWindow w(nowhere, 0);
    EXPECT_EQ(w.Instruments()->rowCount(), 0);
    EXPECT_TRUE(w.Status()->text().contains("cannot open the fleet records"))
        << w.Status()->text().toStdString();
}

} // namespace

// Any past zero or span gives its certificate; other operations offer none.
TEST_F(FleetWindowTest, CertificateOfAPastCalibration) {
    // SN-1 is read one day ago and spanned three days ago, so the span is history row 1.
    Add("SN-1", 5);
    FleetEvent span;
    span.id = NewFleetEventId();
    span.serialNo = "SN-1";
    span.model = "KR";
    span.kind = FleetOperation::Span;
    span.at = Now0.addDays(-3);
    span.program = "km17setup";
    span.calibration = FleetCalibration{FleetCylinder{"L1", "CO", 50, "ppm", QDate(2025, 1, 1)},
                                        "CO",
                                        "ppm",
                                        "500",
                                        "25",
                                        "50",
                                        "200",
                                        "25",
                                        Now0.addDays(-3),
                                        "48",
                                        "50"};
    ASSERT_TRUE(store_.Record(span));
    ScriptedMessages messages;
    // The answer has no extension, and the certificate is then found as past.pdf.
    messages.saveAnswer = dir_.filePath("past");
    FleetWindow w(location_, 0);
    w.Instruments()->selectRow(RowOf(w.Instruments(), "SN-1"));
    ASSERT_EQ(w.History()->rowCount(), 2);
    w.History()->selectRow(0); // the read, newer
    EXPECT_FALSE(w.CertificateButton()->isEnabled());
    w.History()->selectRow(1);
    ASSERT_TRUE(w.CertificateButton()->isEnabled());
    w.CertificateButton()->click();
    QFile pdf(dir_.filePath("past.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << w.Status()->text().toStdString();
    EXPECT_TRUE(pdf.read(4) == "%PDF");
}
