// The certificate as an auditor gets it: every field in the PDF's text, values exactly as the
// records hold them, the page size by locale and the Japanese texts.
#include "certificate/certificate.h"
#include "model/text_table.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A span event with every field filled; its calibration record is dated two minutes before the
// event itself.
FleetEvent Span() {
    FleetEvent e;
    e.id = QStringLiteral("e1");
    e.serialNo = QStringLiteral("KR17-04711");
    e.model = QStringLiteral("KR");
    e.specNo = QStringLiteral("SPEC-0815");
    e.station = QStringLiteral("STATION 9");
    e.userId = QStringLiteral("TECH 42");
    e.kind = FleetOperation::Span;
    e.program = QStringLiteral("km17setup");
    e.at = QDateTime(QDate(2026, 5, 4), QTime(13, 14, 15));
    e.calLimitDays = 90;
    e.calibration = FleetCalibration{FleetCylinder{"LOT-7734", "CO", 48.5, "ppm", QDate(2027, 6, 30)},
                                     "CO",
                                     "ppm",
                                     "500",
                                     "35",
                                     "70",
                                     "150",
                                     "25",
                                     QDateTime(QDate(2026, 5, 4), QTime(13, 12, 0)),
                                     "44",
                                     "49"};
    return e;
}

class CertificateTest : public ::testing::Test {
protected:
    // The text language is global, so each test sets it back to the default and the Japanese test
    // cannot leak into the next.
    void TearDown() override { SetTextLanguage(QString()); }

    // The page's text as pdftotext extracts it, lines laid out as on the page.
    QString Text(const FleetEvent& e, const QLocale& locale = QLocale(QLocale::German)) {
        const QString pdf = dir.filePath("certificate.pdf");
        QString error;
        EXPECT_TRUE(WriteCertificate(e, pdf, &error, locale)) << error.toStdString();
        QProcess p;
        p.start(QStringLiteral(KM17_PDFTOTEXT), {"-layout", pdf, "-"});
        EXPECT_TRUE(p.waitForFinished(30000));
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    // simplified collapses any run of whitespace, so "Serial No.      KR17-04711" on the page
    // becomes "Serial No. KR17-04711" and matches.
    static bool HasLine(const QString& text, const QString& label, const QString& value) {
        for (const QString& line : text.split('\n'))
            if (line.simplified() == label + ' ' + value) return true;
        return false;
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(CertificateTest, PdfTextHoldsEveryField) {
    const QString text = Text(Span());
    ASSERT_FALSE(text.isEmpty());
    EXPECT_TRUE(text.contains("Calibration Certificate"));
    // The due date is the record's date plus the limit: 2026-05-04 plus 90 days is 27 days to the
    // end of May, 30 in June and 31 in July, 88 in all, plus 2 more, 2026-08-02.
    const QList<QPair<const char*, const char*>> fields = {
        {"Program", "km17"}, // and the version, below
        {"Model", "KR"},
        {"Serial No.", "KR17-04711"},
        {"Spec No.", "SPEC-0815"},
        {"Station ID", "STATION 9"},
        {"User ID", "TECH 42"},
        {"Gas", "CO"},
        {"Full scale", "500 ppm"},
        {"Warning", "35 ppm"},
        {"Alarm", "70 ppm"},
        {"STEL", "150 ppm"},
        {"TWA", "25 ppm"},
        {"Operation", "Span (km17setup)"},
        {"Date and time", "2026-05-04 13:14"},
        {"Technician", "TECH 42"},
        {"Calibration record of the 17-Series", "2026-05-04 13:12"},
        {"Before", "44 ppm"},
        {"After", "49 ppm"},
        {"Lot number", "LOT-7734"},
        {"Concentration", "CO 48.5 ppm"},
        {"Expires", "2027-06-30"},
        {"Result", "PASS"},
        {"Next calibration due", "2026-08-02"}, // the record's date plus 90 days
    };
    for (const auto& [label, value] : fields) {
        // Program is skipped in the line check because a version follows the name; the expression
        // below checks that line instead.
        if (QLatin1String(label) == QLatin1String("Program")) continue;
        EXPECT_TRUE(HasLine(text, label, value)) << label << " " << value << "\n" << text.toStdString();
    }
    // The name must start with km17, then a space and a dotted version such as 1.4.
    EXPECT_TRUE(text.contains(QRegularExpression("Program +km17\\S* \\d+\\.\\d+"))) << text.toStdString();
}

// Nothing the instrument did not report is filled in, and a failed span says so.
TEST_F(CertificateTest, MissingValuesAreSaidNotInvented) {
    // Starts from the full span and removes or blanks the fields, so each "Not reported" line
    // comes from a single change.
    FleetEvent e = Span();
    e.ok = false;
    e.kind = FleetOperation::Zero;
    e.station.clear();
    // An absent limit reads "Not reported", while a limit of 0 reads "No limit set"; the two must
    // stay distinct.
    e.calLimitDays.reset();
    e.calibration->cylinder.reset();
    e.calibration->calibratedAt = QDateTime();
    e.calibration->before.clear();
    // A placeholder the instrument reported is printed as given, not replaced.
    e.calibration->stel = QStringLiteral("-----");
    const QString text = Text(e);
    for (const auto& [label, value] :
         QList<QPair<const char*, const char*>>{{"Station ID", "Not reported"},
                                                {"STEL", "-----"},
                                                {"Before", "Not reported"},
                                                {"Lot number", "No cylinder"},
                                                {"Operation", "Zero (km17setup)"},
                                                {"Result", "FAIL"},
                                                {"Next calibration due", "Not reported"}})
        EXPECT_TRUE(HasLine(text, label, value)) << label << "\n" << text.toStdString();
    e.calLimitDays = 0;
    EXPECT_TRUE(HasLine(Text(e), "Next calibration due", "No limit set"));
}

TEST_F(CertificateTest, PageSizeFollowsTheLocale) {
    // Only the United States gets Letter. Japan, Germany and the C locale get A4.
    EXPECT_EQ(CertificatePageSize(QLocale(QLocale::English, QLocale::UnitedStates)).id(), QPageSize::Letter);
    EXPECT_EQ(CertificatePageSize(QLocale(QLocale::Japanese, QLocale::Japan)).id(), QPageSize::A4);
    EXPECT_EQ(CertificatePageSize(QLocale(QLocale::German, QLocale::Germany)).id(), QPageSize::A4);
    EXPECT_EQ(CertificatePageSize(QLocale::c()).id(), QPageSize::A4);
}

TEST_F(CertificateTest, JapaneseTextsComeFromTheTextTable) {
    // TearDown sets the language back even if an expectation fails.
    SetTextLanguage(QStringLiteral("JP"));
    const QString text = Text(Span(), QLocale(QLocale::Japanese, QLocale::Japan));
    EXPECT_TRUE(text.contains(QStringLiteral("校正証明書"))) << text.toStdString();
    EXPECT_TRUE(HasLine(text, QStringLiteral("シリアル番号"), "KR17-04711")) << text.toStdString();
    EXPECT_TRUE(HasLine(text, QStringLiteral("結果"), QStringLiteral("合格"))) << text.toStdString();
    EXPECT_TRUE(HasLine(text, QStringLiteral("実施時刻"), "2026-05-04 13:14")) << text.toStdString();
}
