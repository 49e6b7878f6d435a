// km17ctl's fleet commands (history, due, fleet export, fleet import): they read and fill the
// fleet records and never open a link to an instrument.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

class FleetStore;

namespace cli {

// The options of the commands that work on the fleet records alone.
struct FleetOptions {
    QString db;
    QString folder;
    bool json = false;
    bool help = false;
    std::optional<int> within;
    QHash<QString, QString> values; // the command's own valued options, by name
    QStringList words;              // the command and its arguments
};

// Parses them; valued names the command's own options that take a value ("--gas"). Throws
// Failure(ExitUsage) on a usage error.
FleetOptions ParseFleetOptions(const QStringList& arguments, const QStringList& valued = {});
// The first word that is no option nor an option's value: the command.
QString FleetCommandWord(const QStringList& arguments);
// Opens the fleet records the options choose; throws Failure when they cannot be used.
void OpenFleetStore(FleetStore& store, const FleetOptions& options);

// Runs the command line when its command is a fleet command and returns the exit status;
// nothing for any other command line.
std::optional<int> RunFleetCommand(const QStringList& arguments);

} // namespace cli
