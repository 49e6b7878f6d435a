#include "records/settings_backup.h"

#include "model/datetime.h"
#include "model/instrument.h"
#include "records/settings_file.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

QString WriteSettingsBackup(const clsInstrument& current, const QString& folder) {
    const QDir backups(QDir(folder).filePath(QStringLiteral("backups")));
    QString serial = current.SerialNo().trimmed();
    serial.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")), QStringLiteral("_"));
    if (serial.isEmpty()) serial = QStringLiteral("unknown");
    const QString stem =
        serial + QLatin1Char('_') + CurrentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // Two writes within one second must not replace the first backup with the second.
    QString path = backups.filePath(stem + QStringLiteral(".seq"));
    for (int n = 2; QFileInfo::exists(path); ++n)
        path = backups.filePath(stem + QStringLiteral("-%1.seq").arg(n));
    if (!QDir().mkpath(backups.path()) || !ExportSettingsFile(current, path)) return {};
    return path;
}
