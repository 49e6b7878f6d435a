/*
 * Builds a one-page calibration certificate for a fleet event and writes it as a PDF.
 * CertificateLines turns the event and its calibration record into ordered label and value pairs,
 * where a null value marks a section heading. WriteCertificate paints those pairs down the page
 * into memory and only then replaces the target file with the finished bytes. Values that were
 * never reported print as the not-reported text instead of blanks, and the page size follows the
 * locale.
 */
#include "certificate/certificate.h"

#include "link/output_file.h"
#include "model/text_table.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>

namespace {

// Text numbers of the certificate.
enum : int {
    // The numbers run on from 9530, so each label's text number is its place after Title; an entry
    // put in the middle shifts the number of every later one.
    Title = 9530,
    Program,
    Instrument,
    Model,
    SerialNo,
    SpecNo,
    StationId,
    UserId,
    Gas,
    FullScale,
    AlarmPoints,
    Warning,
    Alarm,
    Stel,
    Twa,
    Calibration,
    Operation,
    ZeroText,
    SpanText,
    InstrumentRecord,
    Before,
    After,
    Cylinder,
    Lot,
    Concentration,
    Expires,
    NoCylinder,
    DateAndTime,
    Technician,
    Result,
    Pass,
    Fail,
    NextDue,
    NoLimit,
    NotReported,
    Signature,
};

// A value the instrument did not report is said so, never left to look like a blank form.
QString shown(const QString& value) {
    return value.trimmed().isEmpty() ? LoadText(NotReported) : value.trimmed();
}

QString withUnit(const QString& value, const QString& unit) {
    // A blank value or one holding "---" gets no unit: a blank becomes the not-reported text, and
    // "---" is printed as it stands.
    if (value.trimmed().isEmpty() || value.contains(QLatin1String("---"))) return shown(value);
    return unit.isEmpty() ? value.trimmed() : QStringLiteral("%1 %2").arg(value.trimmed(), unit);
}

QString dateText(const QDateTime& at) {
    return at.isValid() ? at.toString(QStringLiteral("yyyy-MM-dd HH:mm")) : LoadText(NotReported);
}

QString programText() {
    QString name = QCoreApplication::applicationName();
    // Any application name that does not start with "km17" is replaced, so the program line always
    // reads km17 followed by the build version.
    if (!name.startsWith(QLatin1String("km17"))) name = QStringLiteral("km17");
    return QStringLiteral("%1 %2").arg(name, QStringLiteral(KM17_VERSION));
}

QString nextDue(const FleetEvent& e, const FleetCalibration& c) {
    // An unset limit gives not reported, and zero or less gives no limit. Otherwise the result is
    // the calibration date plus the limit, for example 180 days on from the instrument's record,
    // in ISO form.
    if (!e.calLimitDays) return LoadText(NotReported);
    if (*e.calLimitDays <= 0) return LoadText(NoLimit);
    if (!c.calibratedAt.isValid()) return LoadText(NotReported);
    return c.calibratedAt.date().addDays(*e.calLimitDays).toString(Qt::ISODate);
}

} // namespace

QPageSize CertificatePageSize(const QLocale& locale) {
    // The C locale stands for no choice made: the international size then.
    const bool letter =
        locale.language() != QLocale::C && locale.measurementSystem() == QLocale::ImperialUSSystem;
    return QPageSize(letter ? QPageSize::Letter : QPageSize::A4);
}

QList<QPair<QString, QString>> CertificateLines(const FleetEvent& e) {
    // A missing calibration becomes a default record, so its fields come out as not reported and
    // nothing fails.
    const FleetCalibration c = e.calibration.value_or(FleetCalibration{});
    // A heading carries a null QString, which WriteCertificate tests with isNull to draw a section
    // title; an empty but non-null value would print as an ordinary line.
    const auto heading = [](int number) { return qMakePair(LoadText(number), QString()); };
    const auto line = [](int number, const QString& value) { return qMakePair(LoadText(number), value); };
    QList<QPair<QString, QString>> out;
    out << line(Program, programText());
    out << heading(Instrument) << line(Model, shown(e.model)) << line(SerialNo, shown(e.serialNo))
        << line(SpecNo, shown(e.specNo)) << line(StationId, shown(e.station)) << line(UserId, shown(e.userId))
        << line(Gas, shown(c.gas.isEmpty() ? e.gas : c.gas))
        << line(FullScale, withUnit(c.fullScale, c.unit));
    out << heading(AlarmPoints) << line(Warning, withUnit(c.warning, c.unit))
        << line(Alarm, withUnit(c.alarm, c.unit)) << line(Stel, withUnit(c.stel, c.unit))
        << line(Twa, withUnit(c.twa, c.unit));
    out << heading(Calibration)
        << line(Operation, QStringLiteral("%1 (%2)").arg(
                               LoadText(e.kind == FleetOperation::Zero ? ZeroText : SpanText), e.program))
        << line(DateAndTime, dateText(e.at)) << line(Technician, shown(e.userId))
        << line(InstrumentRecord, dateText(c.calibratedAt)) << line(Before, withUnit(c.before, c.unit))
        << line(After, withUnit(c.after, c.unit));
    out << heading(Cylinder);
    if (c.cylinder) {
        out << line(Lot, c.cylinder->lot)
            << line(Concentration,
                    QStringLiteral("%1 %2 %3")
                        .arg(c.cylinder->gas, QString::number(c.cylinder->concentration, 'g', 10),
                             c.cylinder->unit))
            << line(Expires, c.cylinder->expires.toString(Qt::ISODate));
    } else {
        out << line(Lot, LoadText(NoCylinder));
    }
    out << heading(Result) << line(Result, LoadText(e.ok ? Pass : Fail)) << line(NextDue, nextDue(e, c));
    return out;
}

bool WriteCertificate(const FleetEvent& event, const QString& path, QString* error, const QLocale& locale) {
    // The PDF is built in memory and the file is only touched after p.end(), so a painting failure
    // leaves the old file as it was.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter pdf(&buffer);
        pdf.setPageSize(CertificatePageSize(locale));
        pdf.setPageMargins(QMarginsF(20, 18, 20, 18), QPageLayout::Millimeter);
        pdf.setResolution(300);
        pdf.setTitle(LoadText(Title) + QStringLiteral(" ") + event.serialNo);
        pdf.setCreator(programText());
        QPainter p;
        if (!p.begin(&pdf)) {
            if (error) *error = QStringLiteral("cannot start the PDF page");
            return false;
        }
        // The paint rectangle is moved to start at 0,0 because the painter's origin already sits
        // inside the margins; only its width and height are used below.
        const QRectF page = QRectF(pdf.pageLayout().paintRectPixels(pdf.resolution()))
                                .translated(-pdf.pageLayout().paintRectPixels(pdf.resolution()).topLeft());
        // One family for both languages: it holds Latin and Japanese glyphs alike.
        QFont body(QStringLiteral("Noto Sans CJK JP"));
        // Shaping swaps Latin digits for alternate glyphs a text extractor cannot map back.
        body.setStyleStrategy(QFont::PreferNoShaping);
        body.setPointSizeF(10.5);
        QFont bold = body;
        bold.setBold(true);
        QFont title = bold;
        title.setPointSizeF(18);

        qreal y = 0;
        p.setFont(title);
        const QFontMetricsF titleMetrics(title, &pdf);
        p.drawText(QRectF(0, y, page.width(), titleMetrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                   LoadText(Title));
        y += titleMetrics.height() * 1.6;

        const QFontMetricsF metrics(body, &pdf);
        const qreal row = metrics.height() * 1.35;
        // Values start at 42 percent of the width, which is also where the signature line begins.
        const qreal valueX = page.width() * 0.42;
        for (const auto& [label, value] : CertificateLines(event)) {
            if (value.isNull()) {
                // A heading takes half a row above it, a bold label, a rule under it and 1.1 rows
                // more, so 1.6 rows in all against 1 for an ordinary line.
                y += row * 0.5;
                p.setFont(bold);
                p.drawText(QPointF(0, y + metrics.ascent()), label);
                p.drawLine(QPointF(0, y + row * 0.95), QPointF(page.width(), y + row * 0.95));
                y += row * 1.1;
                continue;
            }
            p.setFont(body);
            p.drawText(QPointF(metrics.averageCharWidth() * 2, y + metrics.ascent()), label);
            // Only the result's value is bold; the row is found by comparing its label with the
            // Result text.
            p.setFont(label == LoadText(Result) ? bold : body);
            p.drawText(QPointF(valueX, y + metrics.ascent()), value);
            y += row;
        }
        // The signature sits three rows above the bottom, or two rows under the last line when the
        // lines run further down; nothing here starts a second page.
        y = std::max(y + row * 2, page.height() - row * 3);
        p.setFont(body);
        p.drawLine(QPointF(valueX, y), QPointF(page.width(), y));
        p.drawText(QPointF(valueX, y + metrics.ascent() + row * 0.2), LoadText(Signature));
        p.end();
    }
    QString problem;
    if (!ReplaceFileContents(path, buffer.data(), &problem)) {
        if (error) *error = problem;
        return false;
    }
    return true;
}
