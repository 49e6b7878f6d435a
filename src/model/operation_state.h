// The one process-wide value that tells the progress and calibration run windows which long
// operation is under way, so they pick their texts and actions without being told twice.
#pragma once

#include <QtGlobal>

namespace OpState {
inline constexpr qint16 Idle = 0;
inline constexpr qint16 Dump = 1;      // logger download or dump list
inline constexpr qint16 ZeroCal = 3;   // zero calibration run
inline constexpr qint16 SpanCal = 4;   // span calibration run
inline constexpr qint16 CheckData = 6; // check data being written
} // namespace OpState

qint16 OperationState();
void SetOperationState(qint16 state);
