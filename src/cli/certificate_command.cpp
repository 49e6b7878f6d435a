/*
 * Handles the certificate command, which writes a calibration certificate PDF from the fleet
 * records alone. RunCertificateCommand takes only command lines whose fleet command word is
 * certificate, parses them with --at and --out as value options, and then either prints the help
 * or runs Certificate. Certificate checks the shape of the line, turns --at into an inclusive
 * upper time bound and checks the output path before it opens the store. It then picks a
 * calibration within the bound and writes it through WriteCertificateFile. Any Failure along the
 * way becomes one error line on standard error and that failure's exit status.
 */
#include "cli/certificate_command.h"

#include "certificate/certificate.h"
#include "cli/cli_messages.h"
#include "cli/cli_options.h"
#include "cli/fleet_commands.h"
#include "fleet/fleet_store.h"
#include "link/output_file.h"

#include <QFileInfo>
#include <cstdio>

namespace cli {
namespace {

const char* kHelp =
    "Usage: km17ctl [--db URL] [--folder DIR] certificate SERIAL [--at DATE] --out FILE.pdf\n\n"
    "Writes the one-page calibration certificate (PDF) of the instrument's last recorded zero\n"
    "or span, or with --at (YYYY-MM-DD or YYYY-MM-DDThh:mm:ss, this computer's time) of the last\n"
    "one made then or before. It holds the program, the instrument's identity, gas, full scale\n"
    "and alarm points as read, the calibration record's before and after values, the cylinder,\n"
    "date and time, technician, result and the next calibration due date. A4 or Letter and\n"
    "English or Japanese follow the locale. Exit status 3 when nothing is recorded or the\n"
    "file cannot be written. The database is chosen as for km17ctl history.\n";

// Any mismatch in the shape of the command line gives the same short usage failure with ExitUsage,
// whatever was wrong.
void Expect(bool ok) {
    if (!ok)
        throw Failure(
            ExitUsage,
            QStringLiteral("usage: km17ctl [options] certificate SERIAL [--at DATE] --out FILE.pdf"));
}

// The end of the moment --at names: a date means the whole day.
QDateTime Until(const QString& text) {
    // A plain date is tried first. Its bound is the last millisecond of that day: midnight at the
    // start of the next day minus 1 ms, so 23:59:59.999 on the given date.
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (day.isValid()) return QDateTime(day.addDays(1), QTime(0, 0)).addMSecs(-1);
    const QDateTime at = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss"));
    if (!at.isValid())
        throw Failure(ExitUsage,
                      QStringLiteral("--at takes YYYY-MM-DD or YYYY-MM-DDThh:mm:ss, not \"%1\"").arg(text));
    // A full timestamp has whole seconds, so adding 999 ms keeps a record made within that second,
    // such as hh:mm:ss.500, at or before the bound.
    return at.addMSecs(999);
}

int Certificate(const FleetOptions& o) {
    // Only the command word and the serial may be given, --out is required, and --within and
    // --json are refused here.
    Expect(o.words.size() == 2 && !o.within && !o.json && o.values.contains(QStringLiteral("--out")));
    const QString serial = o.words[1];
    const QString out = o.values.value(QStringLiteral("--out"));
    const std::optional<QDateTime> until = o.values.contains(QStringLiteral("--at"))
                                               ? std::optional(Until(o.values.value(QStringLiteral("--at"))))
                                               : std::nullopt;
    // The path is checked before the store is opened, so a bad output name fails without touching
    // the fleet records.
    RequireCertificatePath(out);
    FleetStore store;
    OpenFleetStore(store, o);
    const QList<FleetEvent> calibrations = store.Calibrations(serial);
    // A non-empty store error counts as a file failure even when some calibrations came back.
    if (!store.Error().isEmpty()) throw Failure(ExitFile, store.Error());
    const FleetEvent* chosen = nullptr;
    // Each matching event overwrites chosen, so the last match in the list's order wins; without
    // --at that is simply the list's last entry. The pointer stays valid because calibrations
    // lives until the function returns.
    for (const FleetEvent& e : calibrations)
        if (!until || e.at <= *until) chosen = &e;
    if (!chosen)
        throw Failure(ExitFile, until ? QStringLiteral("no zero or span of %1 is recorded at or before %2")
                                            .arg(serial, o.values.value(QStringLiteral("--at")))
                                      : QStringLiteral("no zero or span of %1 is recorded").arg(serial));
    WriteCertificateFile(*chosen, out);
    // The confirmation is printed only after WriteCertificateFile returned without throwing.
    std::fputs(QStringLiteral("certificate of the %1 of %2 at %3 written to %4\n")
                   .arg(FleetOperationName(chosen->kind), serial,
                        chosen->at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), out)
                   .toUtf8()
                   .constData(),
               stdout);
    return ExitOk;
}

} // namespace

// Three checks run in order. First the .pdf ending, in any letter case, which is a usage error.
// Then NotARegularFile's verdict on the path itself, and then that the parent folder exists and is
// writable; those two are file errors. A relative path is resolved against the current directory
// by absolutePath.
void RequireCertificatePath(const QString& path) {
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        throw Failure(ExitUsage,
                      QStringLiteral("the certificate is a PDF file: %1 does not end in .pdf").arg(path));
    const QString problem = NotARegularFile(path);
    if (!problem.isEmpty()) throw Failure(ExitFile, QStringLiteral("cannot write %1: %2").arg(path, problem));
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (!folder.isDir() || !folder.isWritable())
        throw Failure(ExitFile,
                      QStringLiteral("cannot write %1: the folder %2 does not exist or is not writable")
                          .arg(path, folder.filePath()));
}

void WriteCertificateFile(const FleetEvent& event, const QString& path) {
    QString error;
    if (!WriteCertificate(event, path, &error))
        throw Failure(ExitFile, QStringLiteral("cannot write the certificate %1: %2").arg(path, error));
}

// This is a plain match: --certificate anywhere in the arguments counts, whatever the command.
bool MakesCertificate(const QStringList& arguments) {
    return FleetCommandWord(arguments) == QLatin1String("certificate") ||
           arguments.contains(QStringLiteral("--certificate"));
}

std::optional<int> RunCertificateCommand(const QStringList& arguments) {
    // Returning nullopt lets the caller treat the line as another command.
    if (FleetCommandWord(arguments) != QLatin1String("certificate")) return std::nullopt;
    try {
        const FleetOptions o =
            ParseFleetOptions(arguments, {QStringLiteral("--at"), QStringLiteral("--out")});
        if (o.help) {
            std::fputs(kHelp, stdout);
            return ExitOk;
        }
        return Certificate(o);
    } catch (const Failure& failure) {
        // Every Failure from parsing, the store or the write ends here as one line on standard
        // error, returning that failure's own status.
        std::fputs(ErrorLine(failure.message).toLocal8Bit().constData(), stderr);
        return failure.status;
    }
}

} // namespace cli
