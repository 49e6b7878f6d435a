// Helpers shared by the records tests: a message interface that records what it is shown, a
// locale switch that restores itself, and fixture paths.
#pragma once

#include "model/messages.h"

#include <QFile>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <csignal>
#include <ostream>
#include <sys/resource.h>

// Registers itself with SetMessages for its lifetime; Message records the text and answers Ok
// without showing anything, and both file dialogs return an empty name.
class RecordingMessages : public MessageInterface {
public:
    RecordingMessages() { SetMessages(this); }
    ~RecordingMessages() override { SetMessages(nullptr); }
    MsgResult Message(const QString& text, const QString&, MsgButtons, MsgIcon) override {
        texts << text;
        return MsgResult::Ok;
    }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
    QStringList texts;
};

class LocaleGuard {
public:
    explicit LocaleGuard(const QLocale& locale) { QLocale::setDefault(locale); }
    ~LocaleGuard() { QLocale::setDefault(m_saved); }

private:
    // Default-constructed before the constructor body runs, so it holds the default locale that
    // was in force before the guard changed it.
    QLocale m_saved;
};

inline QLocale GermanLocale() {
    return QLocale(QLocale::German, QLocale::Germany);
}
inline QLocale EnglishLocale() {
    return QLocale(QLocale::English, QLocale::UnitedStates);
}

inline QString FixturePath(const QString& name) {
    return QStringLiteral(KM17_RECORDS_FIXTURES "/") + name;
}

// A file that cannot be opened reads as empty, the same as an empty file.
inline QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opened for writing, replacing any old contents, and every byte was
// written.
inline bool WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Simulates a full disk: while it lives, no file can grow beyond the given size.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &m_saved);
        // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending
        // the test process; only the soft limit is lowered.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

// Lets gtest print a QLocale by its name in assertion output.
inline void PrintTo(const QLocale& locale, std::ostream* os) {
    *os << locale.name().toStdString();
}
