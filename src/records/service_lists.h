// Service outputs of the main window that need no window: the A/D converter values list shown
// after every read of an instrument, and the program identification.
#pragma once

#include "records/info_line.h"

#include <QString>
#include <vector>

class clsInstrument;

inline constexpr InfoColour AnalogListColour{0, 128, 64};
inline constexpr const char* PartNumber = "38152";

// Title and one line per channel 0 to 3; nothing for a model other than KM, KN and KR.
std::vector<InfoLine> AnalogValueLines(const clsInstrument& record);
