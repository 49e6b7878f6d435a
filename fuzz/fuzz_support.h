// What every fuzz target needs around the code under test: a Qt application object for the
// objects that want one, silence for the messages that bad input provokes on purpose, and a
// private scratch folder for the readers that only take file names.
#pragma once

#include "model/messages.h"
#include "model/text_table.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Answers every question with its first button and never prints: an unknown key per line of a
// random file would otherwise flood the fuzzer's output.
class SilentMessages : public MessageInterface {
public:
    MsgResult Message(const QString&, const QString&, MsgButtons buttons, MsgIcon) override {
        return buttons == MsgButtons::YesNo || buttons == MsgButtons::YesNoCancel ? MsgResult::Yes
                                                                                  : MsgResult::Ok;
    }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

// Warnings are expected here; a fatal message is still a finding.
inline void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "Qt fatal: %s\n", qPrintable(text));
        std::abort();
    }
}

// Call once from LLVMFuzzerInitialize.
inline void Initialise(int* argc, char*** argv) {
    qInstallMessageHandler(QuietQtMessages);
    static QCoreApplication app(*argc, *argv);
    static SilentMessages messages;
    SetMessages(&messages);
    SetTextLanguage(QStringLiteral("EN"));
}

// A folder that lives as long as the fuzzing process; in memory where possible, since every input
// is written and read back, and whole-file rewrites wait for the disk.
inline const QString& ScratchFolder() {
    static const QString base =
        QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/km17-fuzz-XXXXXX"));
    static const QString path = dir.path();
    if (!dir.isValid()) {
        std::fprintf(stderr, "no scratch folder\n");
        std::abort();
    }
    return path;
}

// Replaces path's contents with the input.
inline void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

inline QByteArray Bytes(const uint8_t* data, size_t size) {
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Reads an input front to back, so that seed files can be written by hand: control bytes and
// the text they apply to stay in the order they are read. Past the end it reads zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size)
        : data_(data)
        , size_(size) {}
    bool AtEnd() const { return at_ >= size_; }
    uint8_t Byte() { return AtEnd() ? 0 : data_[at_++]; }
    QByteArray Take(size_t count) {
        count = count < size_ - at_ ? count : size_ - at_;
        const QByteArray out = Bytes(data_ + at_, count);
        at_ += count;
        return out;
    }
    QByteArray Rest() { return Take(size_ - at_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

} // namespace fuzz
