/*
 * Keeps a per-instrument text file in a folder while a write is in progress, so that a later run
 * can warn that the write never finished. Every function finds the file through WriteNotePath, so
 * a given serial maps to the same file name for putting, removing and finding. PutWriteNote stores
 * four key=value lines, and FindWriteNote parses them back into a WriteNote.
 * UnfinishedWriteWarning builds the user text only when the stored model and serial match the
 * instrument that was just read.
 */
#include "session/write_note.h"

#include "records/file_replace.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

QString WriteNotePath(const QString& folder, const QString& serial) {
    // The serial is trimmed first, and then every character other than an ASCII letter, digit or
    // hyphen becomes an underscore. For example, " AB 12/x " becomes "AB_12_x".
    QString name = serial.trimmed();
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")), QStringLiteral("_"));
    // An empty or all-blank serial still gets a file name. A serial such as "#" is not empty after
    // trimming, so it becomes "_" instead.
    if (name.isEmpty()) name = QStringLiteral("unknown");
    return QDir(folder).filePath(QStringLiteral("KM17_WriteUnfinished_%1.txt").arg(name));
}

bool PutWriteNote(const QString& folder, const WriteNote& note) {
    // The serial is stored trimmed because UnfinishedWriteWarning compares it against the trimmed
    // serial of the instrument.
    const QString text = QStringLiteral("Model=%1\nSerial=%2\nStarted=%3\nBackup=%4\n")
                             .arg(note.model, note.serial.trimmed(), note.started, note.backup);
    // The caller gets the result of ReplaceFileContents unchanged, so false means the note is not
    // on disk.
    return ReplaceFileContents(WriteNotePath(folder, note.serial), text.toUtf8());
}

void RemoveWriteNote(const QString& folder, const QString& serial) {
    // The result of remove is ignored, so removing a note that does not exist is not reported.
    QFile::remove(WriteNotePath(folder, serial));
}

std::optional<WriteNote> FindWriteNote(const QString& folder, const QString& serial) {
    QFile file(WriteNotePath(folder, serial));
    // A missing or unreadable note gives no result. This is the usual case after a write that
    // finished.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    WriteNote note;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
        // Each line is split at its first '=', so a value may itself contain '='. Lines without
        // '=' are skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0) continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // Unknown keys are ignored and missing keys leave empty strings. If a key appears twice,
        // the later line wins.
        if (key == QLatin1String("Model"))
            note.model = value;
        else if (key == QLatin1String("Serial"))
            note.serial = value;
        else if (key == QLatin1String("Started"))
            note.started = value;
        else if (key == QLatin1String("Backup"))
            note.backup = value;
    }
    return note;
}

QString UnfinishedWriteWarning(const QString& folder, const QString& model, const QString& serial) {
    const std::optional<WriteNote> note = FindWriteNote(folder, serial);
    // Two serials can sanitise to the same file name, for example "A B" and "A/B" both give "A_B".
    // Comparing the stored model and serial keeps one instrument from getting another's warning.
    if (!note || note->model != model || note->serial != serial.trimmed()) return {};
    return QStringLiteral("a write to this instrument started %1 did not finish: it may hold settings it "
                          "has not committed, which return to the old ones at power-off; write the "
                          "settings again (the settings before that write are in %2)")
        .arg(note->started, note->backup.isEmpty() ? QStringLiteral("no backup") : note->backup);
}
