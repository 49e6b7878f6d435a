// Service checks of production and service work: the connected instrument's settings against a
// master settings file, and the instrument's logger area against a stored reference image.
#pragma once

#include "records/info_line.h"

#include <QString>
#include <vector>

class clsInstrument;

inline constexpr InfoColour CompareFailColour{255, 0, 0};
inline constexpr InfoColour CompareOkColour{0, 255, 0};

struct MasterComparison {
    bool loaded = false;         // false: no master, nothing was compared
    bool equal = true;           // every item the master defines matches
    std::vector<InfoLine> lines; // one red line per difference, or the green OK line
};

// Compares every item whose change flag is raised in the master with the working record.
MasterComparison CompareMaster(const clsInstrument& master, const clsInstrument& working);

// Sound to play after a comparison: "OK.wav" or "NG.wav".
QString CompareSoundFile(bool equal);

// Reference image of the logger area for the instrument's gas.
QString CheckDataReferenceName(const QString& gasName);

inline constexpr int LoggerRecordSize = 128;
inline constexpr int LoggerRecords = 256;
inline constexpr int LoggerImageSize = LoggerRecordSize * LoggerRecords;

enum class CheckDataResult { Equal, Different, FileError };

// Compares the logger image with the reference byte by byte, records 224 to 254 left out.
// A file that cannot be opened is a FileError; missing bytes of a short file count as different.
CheckDataResult CompareCheckData(const QString& referencePath, const QString& imagePath);
