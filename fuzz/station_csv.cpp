// Any bytes as a station list file, in a decimal-point locale (',' separates) and a
// decimal-comma locale (';' separates).
#include "factory/station_file.h"
#include "fuzz_support.h"

#include <QBuffer>
#include <QLocale>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::Initialise(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static const QLocale english(QLocale::English, QLocale::UnitedStates);
    static const QLocale german(QLocale::German, QLocale::Germany);
    QLocale::setDefault(data[0] & 1 ? german : english);

    QByteArray bytes = fuzz::Bytes(data + 1, size - 1);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QStringList names = ReadStationLines(buffer);
    if (names.size() > StationFileLines) std::abort();

    // The file the dialog writes back from what it read.
    const QString path = fuzz::ScratchFolder() + QStringLiteral("/Station.csv");
    QString error;
    WriteStationFile(path, names, &error);
    return 0;
}
