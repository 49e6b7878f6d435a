// A coloured line for the main window's information log, produced here without any widget so
// that the window and the command-line tool show the same results.
#pragma once

#include <QString>

struct InfoColour {
    int red = 0;
    int green = 0;
    int blue = 0;
    bool operator==(const InfoColour&) const = default;
};

struct InfoLine {
    QString text;
    InfoColour colour;
    bool operator==(const InfoLine&) const = default;
};
