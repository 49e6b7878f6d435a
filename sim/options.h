// Command line of km17sim: parsed into one plain struct, so bad options can be tested without
// starting the program.
#pragma once

#include "sim/faults.h"
#include "sim/instrument_row.h"

#include <QString>
#include <QStringList>

namespace km17sim {

struct Options {
    QString model;
    QString gas;
    bool pty = false;
    int tcpPort = -1; // -1: no TCP
    QString stateFile;
    QString saveStateFile;
    bool trace = false;
    bool help = false;
    bool version = false;
    Faults faults;
    QList<RowEntry> row; // --serials: instruments put in place one after another
    int swapSilenceMs = 500;
};

// args includes the program name first. Returns false with a one-line error for bad options.
bool parseOptions(const QStringList& args, Options& out, QString* error);
QString helpText();

} // namespace km17sim
