// Where the built programs are for the tests that run them: KM17_BIN_DIR, else the build's bin.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>

inline QString Program(const QString& name) {
    for (const QString& dir : {qEnvironmentVariable("KM17_BIN_DIR"), QStringLiteral(KM17_CLI_BIN_DIR)}) {
        const QString path = QDir(dir).filePath(name);
        if (!dir.isEmpty() && QFile::exists(path)) return path;
    }
    return {};
}
