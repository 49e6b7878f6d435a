// Serves a Simulator on a pseudo-terminal, so serial hosts open it like a COM port.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace km17sim {

class Simulator;

class PtyServer : public QObject {
    Q_OBJECT
public:
    PtyServer(Simulator& sim, QObject* parent = nullptr);
    ~PtyServer() override;

    bool open(QString* error);
    void close();
    // The device path hosts open, such as /dev/pts/5.
    QString devicePath() const { return path_; }

private:
    void readMaster();
    void writeMaster(const QByteArray& bytes);
    void flush();

    Simulator& sim_;
    int master_ = -1;
    int slave_ = -1;
    QString path_;
    QSocketNotifier* readNotifier_ = nullptr;
    QSocketNotifier* writeNotifier_ = nullptr;
    QByteArray pending_;
};

} // namespace km17sim
