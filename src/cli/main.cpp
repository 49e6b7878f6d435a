// km17ctl: the command-line tool for scripted and batch work with 17-Series instruments.
#include "cli/certificate_command.h"
#include "cli/commands.h"
#include "model/local_zone.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <memory>

int main(int argc, char** argv) {
    ReadLocalZoneOnce();
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    // Painting a certificate needs Qt's GUI part; it runs offscreen, so km17ctl never needs a display.
    std::unique_ptr<QCoreApplication> app;
    if (cli::MakesCertificate(arguments)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QCoreApplication::setApplicationName(QStringLiteral("km17ctl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KM17_VERSION));
    return cli::Run(QCoreApplication::arguments().mid(1));
}
