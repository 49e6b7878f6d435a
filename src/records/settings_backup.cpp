#include "records/settings_backup.h"

#include "model/datetime.h"
#include "model/instrument.h"
#include "records/settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

QString WriteSettingsBackup(const clsInstrument& current, const QString& folder) {
    const QDir backups(QDir(folder).filePath(QStringLiteral("backups")));
    QString serial = current.SerialNo().trimmed();
    serial.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")), QStringLiteral("_"));
    if (serial.isEmpty()) serial = QStringLiteral("unknown");
    const QString stem =
        serial + QLatin1Char('_') + CurrentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QDir().mkpath(backups.path())) return {};
    // Two writes within one second, from this run or another, each get a name of their own: the
    // name is created exclusively before the backup is written to it.
    for (int n = 1; n < 1000; ++n) {
        const QString path = backups.filePath(n == 1 ? stem + QStringLiteral(".seq")
                                                     : stem + QStringLiteral("-%1.seq").arg(n));
        QFile claim(path);
        if (!claim.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) continue;
            return {};
        }
        claim.close();
        if (ExportSettingsFile(current, path)) return path;
        QFile::remove(path);
        return {};
    }
    return {};
}
