// Staged whole-file writes. QSaveFile is not used: its buffered writes were seen to commit a file
// cut short on a full disk, and it replaces a device node or FIFO with a regular file.
#include "link/output_file.h"

#include "model/reading.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file a path stands for, links followed; a dangling link names the file it would create.
QString Resolved(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

} // namespace

QString NotARegularFile(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return {};
    if (S_ISREG(st.st_mode)) return {};
    if (S_ISDIR(st.st_mode)) return QStringLiteral("it is a folder");
    if (S_ISFIFO(st.st_mode)) return QStringLiteral("it is a FIFO");
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return QStringLiteral("it is a device");
    if (S_ISSOCK(st.st_mode)) return QStringLiteral("it is a socket");
    return QStringLiteral("it is not a regular file");
}

StagedFile::StagedFile(const QString& target)
    : target_(Resolved(target))
    , shown_(QDir::toNativeSeparators(target)) {}

StagedFile::~StagedFile() {
    Discard();
}

void StagedFile::Fail(const QString& reason) {
    if (error_.isEmpty()) error_ = shown_ + QStringLiteral(": ") + reason;
}

void StagedFile::Discard() {
    if (!temp_.isEmpty()) QFile::remove(temp_);
    temp_.clear();
}

bool StagedFile::Create() {
    Discard();
    error_.clear();
    const QString problem = NotARegularFile(target_);
    if (!problem.isEmpty()) {
        Fail(problem);
        return false;
    }
    const QFileInfo info(target_);
    QString reason;
    // Exclusive creation: a name another run took in the meantime is never shared.
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QString name = info.absoluteDir().filePath(
            info.fileName() +
            QStringLiteral(".%1.part")
                .arg(QRandomGenerator::global()->generate() & 0xFFFFFF, 6, 16, QLatin1Char('0')));
        QFile file(name);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            temp_ = name;
            // The new file keeps the access rights of the one it replaces.
            if (info.exists()) file.setPermissions(QFile::permissions(target_));
            return true;
        }
        reason = file.errorString();
        if (!QFileInfo::exists(name)) break; // not a name clash: another try would fail the same way
    }
    Fail(QStringLiteral("cannot create a file beside it (") + reason + QLatin1Char(')'));
    return false;
}

bool StagedFile::Open() {
    return Create();
}

bool StagedFile::OpenCopy() {
    if (!Create()) return false;
    QFile from(target_);
    if (!from.exists()) return true;
    QFile to(temp_);
    if (!from.open(QIODevice::ReadOnly)) {
        Fail(from.errorString());
        return false;
    }
    if (!to.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        Fail(to.errorString());
        return false;
    }
    while (!from.atEnd()) {
        const QByteArray chunk = from.read(64 * 1024);
        if (chunk.isEmpty() && from.error() != QFileDevice::NoError) {
            Fail(from.errorString());
            return false;
        }
        if (to.write(chunk) != chunk.size()) {
            Fail(to.errorString());
            return false;
        }
    }
    return true;
}

bool StagedFile::OpenBlank(qint32 size) {
    if (!Create()) return false;
    if (!CreateBlankImage(temp_, size)) Fail(QStringLiteral("cannot fill a blank image"));
    return error_.isEmpty();
}

bool StagedFile::Commit() {
    if (temp_.isEmpty() && error_.isEmpty()) Fail(QStringLiteral("nothing was written"));
    if (!error_.isEmpty()) {
        Discard();
        return false;
    }
    {
        QFile file(temp_);
        if (!file.open(QIODevice::ReadWrite)) {
            Fail(file.errorString());
            Discard();
            return false;
        }
        // On the disk before the rename, so a crash never leaves an empty file in its place.
        if (::fsync(file.handle()) != 0) {
            Fail(QString::fromLocal8Bit(std::strerror(errno)));
            Discard();
            return false;
        }
    }
    // The target may have become a device or FIFO while the content was prepared.
    const QString problem = NotARegularFile(target_);
    if (!problem.isEmpty()) {
        Fail(problem);
        Discard();
        return false;
    }
    if (std::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(target_).constData()) != 0) {
        Fail(QString::fromLocal8Bit(std::strerror(errno)));
        Discard();
        return false;
    }
    temp_.clear();
    return true;
}

bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString* error) {
    StagedFile stage(path);
    bool ok = stage.Open();
    if (ok) {
        QFile file(stage.Path());
        // Unbuffered, so a short write shows in the count written instead of vanishing in a flush.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || file.write(bytes) != bytes.size())
            stage.Fail(file.errorString());
        ok = stage.Commit();
    }
    if (!ok && error) *error = stage.ErrorString();
    return ok;
}
