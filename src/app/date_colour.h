// The colour the windows give a date that falls due, such as the next calibration.
#pragma once

#include <QColor>

#include "model/datetime.h"

// Colour of a date that falls due n days after d: red when past, orange within warningDays.
QColor DueDateColour(DateTime date, int days, int warningDays);
