#include "records/program_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString Canonical(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist, so such a path is compared in its
    // cleaned absolute form.
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

} // namespace

QString ChooseProgramFolder(const QString& given, const ProgramFolderPlaces& places) {
    // A relative given folder is resolved against the current directory, not the program's folder.
    if (!given.isEmpty()) return QDir::cleanPath(QDir(places.currentDir).absoluteFilePath(given));
    if (Canonical(places.programDir) == Canonical(places.buildBinDir)) return places.currentDir;
    return QDir(places.dataHome).absoluteFilePath(QStringLiteral("km17"));
}

QString ProgramFolder(const QString& given) {
    const ProgramFolderPlaces places{QCoreApplication::applicationDirPath(),
                                     QStringLiteral(KM17_BUILD_BIN_DIR), QDir::currentPath(),
                                     QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)};
    const QString folder = ChooseProgramFolder(given, places);
    if (given.isEmpty() && folder != places.currentDir) QDir().mkpath(folder);
    return folder;
}
