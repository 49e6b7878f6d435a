// The limits an alarm point or a calibration concentration must keep, per sensor kind. They are
// plain functions over the instrument record so that every grid that edits gas values (the main
// window's settings grid, the calibration screen) refuses the same values.
#pragma once

#include <QColor>
#include <QString>

#include "model/datetime.h"

class clsInstrument;

// What a value cell edits; the numbers are the kinds the range check takes.
enum class AlarmKind { Warning = 1, Alarm = 2, Stel = 3, Twa = 4 };

// Warning against alarm: warning not above alarm (not below it for an oxygen instrument whose
// alarms fall, AlarmO2 1). A missing value on either side passes.
bool CheckAlarmOrder(const clsInstrument& record, int slot);

// The value against the limits of the instrument's sensor kind.
bool CheckAlarmRange(const clsInstrument& record, int slot, float value, AlarmKind kind);

// False when no value of this kind is ever valid for the instrument (such cells are read-only).
bool AlarmKindEditable(const clsInstrument& record, AlarmKind kind);

// The calibration concentration against the slot's warning point.
bool CheckAutoCal(const clsInstrument& record, int slot, float value);

// Identity texts: 0 Serial No. (20), 1 Station ID (16), 2 User ID (16).
int IdentityMaxLength(int field);
bool ValidIdentityText(int field, const QString& text);

// Colour of a date that falls due n days after d: red when past, orange within warningDays.
QColor DueDateColour(DateTime date, int days, int warningDays);
