#include "fleet/fleet_recorder.h"

#include "link/output_file.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QSet>

namespace {

// Several processes share the program folder; the journal is only touched under this lock.
class JournalLock {
public:
    explicit JournalLock(const QString& folder)
        : lock_(QDir(folder).filePath(QStringLiteral("KM17_FleetJournal.lock"))) {
        lock_.setStaleLockTime(30000);
        locked_ = lock_.tryLock(15000);
    }
    bool Locked() const { return locked_; }

private:
    QLockFile lock_;
    bool locked_ = false;
};

QByteArray journalLines(const QList<FleetEvent>& events) {
    QByteArray out;
    for (const FleetEvent& e : events)
        out += QJsonDocument(FleetEventToJson(e)).toJson(QJsonDocument::Compact) + '\n';
    return out;
}

QList<FleetEvent> readJournal(const QString& folder) {
    QList<FleetEvent> out;
    QFile f(FleetJournalPath(folder));
    if (!f.open(QIODevice::ReadOnly)) return out;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty()) continue;
        if (const auto e = FleetEventFromJson(QJsonDocument::fromJson(line).object())) out.append(*e);
    }
    return out;
}

// Appends whole lines or nothing: a disk that takes only part of them gets the journal back as
// it was, since a half line would swallow the line appended after it.
bool appendJournal(const QString& folder, const QList<FleetEvent>& events, QString* error) {
    QFile f(FleetJournalPath(folder));
    const auto fail = [&] {
        if (error) *error = QStringLiteral("%1: %2").arg(f.fileName(), f.errorString());
        return false;
    };
    QByteArray bytes = journalLines(events);
    if (!f.open(QIODevice::ReadWrite | QIODevice::Unbuffered)) return fail();
    const qint64 before = f.size();
    // A line a crash cut short stays apart from the new ones; unreadable, it is skipped alone.
    char last = '\n';
    if (before > 0 && !(f.seek(before - 1) && f.getChar(&last))) return fail();
    if (last != '\n') bytes.prepend('\n');
    if (!f.seek(before)) return fail();
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 n = f.write(bytes.constData() + written, bytes.size() - written);
        if (n <= 0) {
            const bool failed = fail();
            f.resize(before);
            return failed;
        }
        written += n;
    }
    return true;
}

} // namespace

QString FleetJournalPath(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("KM17_FleetJournal.jsonl"));
}

bool AppendFleetJournal(const QString& folder, const QList<FleetEvent>& events, QString* error) {
    JournalLock lock(folder);
    if (!lock.Locked()) {
        if (error) *error = QStringLiteral("%1: locked by another program").arg(FleetJournalPath(folder));
        return false;
    }
    return appendJournal(folder, events, error);
}

QList<FleetEvent> ReadFleetJournal(const QString& folder) {
    return readJournal(folder);
}

FleetRecorder::FleetRecorder(FleetLocation location, QString folder, std::function<void(const QString&)> tell)
    : location_(std::move(location))
    , folder_(std::move(folder))
    , tell_(std::move(tell)) {}

void FleetRecorder::Told(const QString& message) {
    error_ = message;
    if (told_) return;
    told_ = true;
    if (tell_)
        tell_(QStringLiteral("%1; the work goes on and its records wait in %2")
                  .arg(message, FleetJournalPath(folder_)));
}

bool FleetRecorder::Connect() {
    if (store_.IsOpen()) return true;
    if (store_.Open(location_)) return true;
    Told(store_.Error());
    return false;
}

bool FleetRecorder::Replay() {
    if (!QFile::exists(FleetJournalPath(folder_))) return true;
    if (!Connect()) return false;
    JournalLock lock(folder_);
    if (!lock.Locked()) return false;
    const QList<FleetEvent> waiting = readJournal(folder_);
    QList<FleetEvent> left;
    for (const FleetEvent& e : waiting) {
        // Once one fails the rest stay too, in their order.
        if (!left.isEmpty() || !store_.Record(e)) left.append(e);
    }
    if (!left.isEmpty()) {
        Told(store_.Error());
        store_.Close();
    }
    // Rewritten whole: a crash here leaves the old journal, whose replay stores nothing twice.
    if (left.size() == waiting.size() && !waiting.isEmpty()) return false;
    QString problem;
    if (left.isEmpty()) {
        if (!QFile::remove(FleetJournalPath(folder_))) return false;
        return true;
    }
    ReplaceFileContents(FleetJournalPath(folder_), journalLines(left), &problem);
    return false;
}

FleetRecorder::Result FleetRecorder::Record(const FleetEvent& event) {
    if (Connect() && Replay() && store_.Record(event)) return Result::Stored;
    // Said also when the connection is already gone (a server stopped at the commit closes it),
    // so an event never waits in the journal without the user knowing.
    if (!store_.Error().isEmpty()) {
        Told(store_.Error());
        // A broken connection is opened afresh next time.
        store_.Close();
    }
    QString problem;
    if (AppendFleetJournal(folder_, {event}, &problem)) return Result::Journaled;
    error_ = problem;
    if (tell_)
        tell_(QStringLiteral("cannot keep the record of the %1 of %2: %3")
                  .arg(FleetOperationName(event.kind), event.serialNo, problem));
    return Result::Lost;
}
