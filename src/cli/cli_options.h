// The command line of km17ctl: connection, options, the command and its arguments, and the help
// texts. Scripts depend on these names, so they are kept in one place.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

namespace cli {

// Exit statuses scripts rely on.
enum ExitStatus : int { ExitOk = 0, ExitLink = 1, ExitUsage = 2, ExitFile = 3 };

// A failure that ends the command: its exit status and the one line shown on standard error.
struct Failure : std::runtime_error {
    Failure(int status, const QString& message)
        : std::runtime_error(message.toStdString())
        , status(status)
        , message(message) {}
    int status;
    QString message;
};

enum class Connection { Adapter, Port, Irda, Simulate };

struct Options {
    Connection connection = Connection::Adapter;
    QString port;     // --port device path
    QString irda;     // --irda host:port
    QString simulate; // --simulate model
    std::optional<QString> settings;
    std::optional<int> timeout;
    std::optional<int> retry;
    QString folder;
    QString db; // --db: the fleet records' URL
    bool json = false;
    bool record = false;
    bool force = false;
    bool help = false;
    bool version = false;
    QString command;
    QStringList arguments;
    std::optional<int> count; // monitor, batch
    QString batchTemplate;    // batch: --template FILE.seq
    bool clockNow = false;    // batch: --clock now
    bool powerOff = false;    // batch: --power-off
    QString report;           // batch: --report FILE.csv
    bool identity = false;    // batch: --identity
    std::optional<int> from;  // dump-flash
    std::optional<int> to;
    int alarmTestCode = 0x80; // alarm-test
    QString cylinder;         // span --cylinder LOT
    QString certificate;      // span --certificate FILE.pdf
};

// The alarm test a name or code of alarm-test stands for; the codes are those of the window's
// modifier-click on the gas grid. Throws Failure(ExitUsage) for anything else.
int AlarmTestCode(const QString& argument);

// The time the clock command's argument names; invalid for "now", which is taken once connected.
// Throws Failure(ExitUsage) for anything else.
QDateTime ClockArgument(const QString& argument);

// The commands in help order.
const QStringList& Commands();

// Parses the arguments after the program name. Throws Failure(ExitUsage) on a usage error.
Options ParseOptions(const QStringList& arguments);

// Throws Failure(ExitUsage) when an --irda endpoint cannot be used; resolve also asks whether its
// host is known, a blocking look-up left to the moment of connecting.
void RequireIrdaEndpoint(const QString& endpoint, bool resolve);

// The whole help, or one command's when command names one.
QString HelpText(const QString& command = {});

} // namespace cli
