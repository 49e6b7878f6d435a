// km17ctl: the command-line tool for scripted and batch work with 17-Series instruments.
#include "cli/commands.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("km17ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KM17_VERSION));
    return cli::Run(QCoreApplication::arguments().mid(1));
}
