/*
 * Builds a suggested name in the given folder from the event's serial number and time, asks the
 * user for a path, makes sure it ends in .pdf and writes the certificate there. A failed write is
 * reported in a message box, and the caller gets the same empty result as for a cancel.
 */
#include "screens/certificate_save.h"

#include "certificate/certificate.h"
#include "model/messages.h"
#include "model/text_table.h"
#include "screens/screen_texts.h"

#include <QDir>

QString SaveCertificateAs(const FleetEvent& event, const QString& folder) {
    const QString suggested =
        QDir(folder).filePath(QStringLiteral("Certificate_%1_%2.pdf")
                                  .arg(event.serialNo, event.at.toString(QStringLiteral("yyyyMMdd_HHmm"))));
    QString path = Messages().SaveFileName(LoadText(screen_text::CertificateSaveTitle), suggested,
                                           LoadText(screen_text::CertificateFilter));
    if (path.isEmpty()) return {};
    // The check ignores case, so a typed "report" becomes "report.pdf" while "report.PDF" is kept
    // as it is.
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) path += QStringLiteral(".pdf");
    QString error;
    if (!WriteCertificate(event, path, &error)) {
        Messages().Message(LoadText(screen_text::CertificateNotWritten, error),
                           LoadText(screen_text::CertificateTitle), MsgButtons::Ok, MsgIcon::Critical);
        return {};
    }
    return path;
}
