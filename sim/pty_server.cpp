// Pseudo-terminal plumbing. We keep our own descriptor of the slave open for the whole run, so
// the master never reads EIO when a host closes the port and opens it again.
#include "sim/pty_server.h"

#include "sim/simulator.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace km17sim {

// Connected before open. writeMaster drops bytes while no master is open, so output sent before
// open or after close is lost rather than queued.
PtyServer::PtyServer(Simulator& sim, QObject* parent)
    : QObject(parent)
    , sim_(sim) {
    connect(&sim_, &Simulator::transmit, this, &PtyServer::writeMaster);
}

PtyServer::~PtyServer() {
    close();
}

// The calls must run in this order: create the master, grant and unlock it, and only then can the
// slave named by ptsname be opened. Any failure closes what was opened so far and reports the
// failing call with its errno text.
bool PtyServer::open(QString* error) {
    auto fail = [&](const char* what) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(QLatin1String(what),
                                                  QString::fromLocal8Bit(std::strerror(errno)));
        close();
        return false;
    };
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return fail("posix_openpt");
    if (::grantpt(master_) != 0) return fail("grantpt");
    if (::unlockpt(master_) != 0) return fail("unlockpt");
    const char* name = ::ptsname(master_);
    if (!name) return fail("ptsname");
    path_ = QString::fromLocal8Bit(name);
    slave_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slave_ < 0) return fail("open slave");
    termios tio{};
    if (::tcgetattr(slave_, &tio) != 0) return fail("tcgetattr");
    ::cfmakeraw(&tio);
    if (::tcsetattr(slave_, TCSANOW, &tio) != 0) return fail("tcsetattr");
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

    readNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Read, this);
    connect(readNotifier_, &QSocketNotifier::activated, this, &PtyServer::readMaster);
    writeNotifier_ = new QSocketNotifier(master_, QSocketNotifier::Write, this);
    // Enabled only while pending_ holds bytes; flush switches it on and off. Left enabled, it
    // would fire every time the master is writable.
    writeNotifier_->setEnabled(false);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &PtyServer::flush);
    return true;
}

// Safe to call again: every handle is reset to -1 or null, so the destructor can follow a failed
// open.
void PtyServer::close() {
    delete readNotifier_;
    readNotifier_ = nullptr;
    delete writeNotifier_;
    writeNotifier_ = nullptr;
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    slave_ = master_ = -1;
    pending_.clear();
}

// Drains the master until read returns nothing more. A return of 0 or EAGAIN ends the loop, and
// EINTR retries.
void PtyServer::readMaster() {
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            sim_.receive(QByteArray(buf, static_cast<int>(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break; // EAGAIN: all read
    }
}

// Appended to whatever is still waiting, so the byte order is kept across partial writes.
void PtyServer::writeMaster(const QByteArray& bytes) {
    if (master_ < 0) return;
    pending_ += bytes;
    flush();
}

// Writes as much as the kernel takes. The rest stays in pending_ until the write notifier reports
// room again.
void PtyServer::flush() {
    while (!pending_.isEmpty()) {
        const ssize_t n = ::write(master_, pending_.constData(), static_cast<size_t>(pending_.size()));
        if (n > 0) {
            pending_.remove(0, static_cast<int>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        break; // the host is not reading: wait until the line drains
    }
    if (writeNotifier_) writeNotifier_->setEnabled(!pending_.isEmpty());
}

} // namespace km17sim
