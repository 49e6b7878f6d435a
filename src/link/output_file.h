// Files the program writes whole: only a regular file (or a link to one) is ever a target, and
// new content reaches the target only once it is complete, so a failure leaves the old file.
#pragma once

#include <QByteArray>
#include <QString>

// Why path is no file to read or write: "it is a folder", "it is a FIFO", "it is a device", ...
// Empty for a regular file, a link to one, and a path where nothing exists yet.
QString NotARegularFile(const QString& path);

// A temporary file beside the target that takes the new content; Commit() puts it in the
// target's place in one rename. Never committed, it is removed with this object.
class StagedFile {
public:
    explicit StagedFile(const QString& target);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // Creates the temporary file: empty, as a copy of the existing target, or as a blank image
    // of size bytes 0xFF. False, with ErrorString() set, when the target is not a regular file
    // or the file cannot be made.
    bool Open();
    bool OpenCopy();
    bool OpenBlank(qint32 size);

    // The temporary file the content goes to; empty until opened.
    QString Path() const { return temp_; }
    // Flushes the content to the disk and renames it over the target. False, with
    // ErrorString() set, leaves the target as it was.
    bool Commit();
    // "PATH: reason" of the first failure.
    QString ErrorString() const { return error_; }
    // Records a failure of a write to Path() made elsewhere; Commit() then refuses.
    void Fail(const QString& reason);

private:
    bool Create();
    void Discard();

    QString target_; // links resolved: the file that is replaced
    QString shown_;  // the name as given, for messages
    QString temp_;
    QString error_;
};

// Writes the bytes through a StagedFile. False with the target unchanged when any part fails;
// error then holds "PATH: reason".
bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString* error = nullptr);
