// A KM record with one combustible gas (CH4 in %LEL, full scale 100, step 1), warning 10 and
// alarm 50, and no change flag raised.
#pragma once

#include "model/instrument.h"

inline clsInstrument Combustible() {
    clsInstrument r;
    r.setModelTyp(QStringLiteral("KM"));
    r.setGasEnabled(0, true);
    r.setGasName(0, QStringLiteral("CH4"));
    r.setGasUnit(0, QStringLiteral("%LEL"));
    r.setGasFullScale(0, 100);
    r.setGasDesit(0, 1);
    r.setGasPoint(0, 0);
    r.setWarning(0, 10);
    r.setAlarm(0, 50);
    r.ClearChangeFlags();
    return r;
}
