// Traffic log writing, frame rendering and the start-up rotation of old logs.
#include "link/traffic_log.h"

#include "model/datetime.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <iterator>

namespace {

// Removes a file and waits (without spinning) until the file system reports it gone.
// Returns false when it is still there after the bound.
bool RemoveAndWait(const QString& path) {
    // A path that does not exist counts as removed at once, so Rotate can move a generation into a
    // free slot without waiting.
    if (!QFile::exists(path)) return true;
    QFile::remove(path);
    // The retries stop after two seconds, and the caller then gets false.
    QDeadlineTimer deadline(2000);
    while (QFile::exists(path) && !deadline.hasExpired()) {
        // Each pass runs a local event loop for 20 ms instead of sleeping, so queued events are
        // still handled while the remove is retried.
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        QFile::remove(path);
    }
    return !QFile::exists(path);
}

} // namespace

TrafficLog::TrafficLog(const QString& folder)
    : folder_(folder) {}

QString TrafficLog::PathOf(const QString& fileName) const {
    // An empty folder is resolved at each call, so a later change of the working directory moves
    // the log with it.
    QString folder = folder_.isEmpty() ? QDir::currentPath() : folder_;
    // A slash is added only when missing: "/opt/app" gives "/opt/app/SerialLog.log".
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QDir::separator())) folder += QLatin1Char('/');
    return folder + fileName;
}

QString TrafficLog::FilePath() const {
    return PathOf(QStringLiteral("SerialLog.log"));
}

QString TrafficLog::GenerationPath(int n) const {
    return PathOf(QStringLiteral("SerialLog%1.log").arg(n));
}

void TrafficLog::AddLog(const QString& text) const {
    QFile file(FilePath());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    // Only the time of day is written, taken from CurrentDateTime, so a clock set with SetClock
    // shows here too.
    const QString line = CurrentDateTime().time().toString(QStringLiteral("HH:mm:ss")) + QLatin1Char(' ') +
                         text + QStringLiteral("\r\n");
    file.write(line.toUtf8());
}

void TrafficLog::Rotate() const {
    // Going from 8 down to 1 makes each rename land in a slot just emptied: 8 moves onto 9 first,
    // dropping the old 9. A generation whose target cannot be removed stays where it is.
    for (int n = 8; n >= 1; --n) {
        if (!QFile::exists(GenerationPath(n))) continue;
        if (RemoveAndWait(GenerationPath(n + 1))) QFile::rename(GenerationPath(n), GenerationPath(n + 1));
    }
    // The current log moves last, into generation 1 that the loop has just freed.
    if (QFile::exists(FilePath()) && RemoveAndWait(GenerationPath(1)))
        QFile::rename(FilePath(), GenerationPath(1));
}

void TrafficLog::Reset() const {
    RemoveAndWait(FilePath());
}

QString TrafficLog::RenderControls(const QString& frame) {
    struct Name {
        char16_t code;
        const char* text;
    };
    static constexpr Name kNames[] = {{2, "[STX]"},  {3, "[ETX]"},  {4, "[EOT]"},  {5, "[ENQ]"}, {6, "[ACK]"},
                                      {21, "[NAK]"}, {23, "[ETB]"}, {26, "[SUB]"}, {27, "[ESC]"}};
    QString out;
    out.reserve(frame.size() + 16);
    for (QChar c : frame) {
        const char16_t code = c.unicode();
        // Printable characters, DEL included, and CR and LF pass unchanged; only codes below 32
        // are renamed.
        if (code >= 32 || code == 10 || code == 13) {
            out += c;
            continue;
        }
        const auto named = std::find_if(std::begin(kNames), std::end(kNames),
                                        [code](const Name& n) { return n.code == code; });
        // A control without a name becomes two upper-case hex digits: code 31 gives "[1F]", code 0
        // gives "[00]".
        out += named != std::end(kNames)
                   ? QString::fromLatin1(named->text)
                   : QStringLiteral("[%1]").arg(int(code), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}
