// Text numbers of the calibration screen, its run window, the gas selection and the reading chart.
#pragma once

namespace screen_text {
inline constexpr int CalibrationFrame = 5206; // "Calibration"
inline constexpr int AdjustingZero = 6003;
inline constexpr int AdjustingSpan = 6004;
inline constexpr int Ok = 7010;
inline constexpr int Cancel = 7011;
inline constexpr int Caption = 9301; // "17-Series Calibration"
inline constexpr int Zero = 9302;
inline constexpr int Span = 9303;
inline constexpr int SetRange = 9304;
inline constexpr int ExitCalibration = 9305;
inline constexpr int GridHeader = 9306;       // "Gas|Select|Auto Cal.(F)|Current Reading"
inline constexpr int Adjustment = 9307;       // result box title
inline constexpr int GasComplete = 9308;      // "~1  Adjustment Complete."
inline constexpr int GasFailed = 9309;        // "~1(~2) Failed"
inline constexpr int NoneSelected = 9310;     // "No sensors selected.~cMake selection ..."
inline constexpr int SpanNotPerformed = 9311; // its title
inline constexpr int CalibrationFail = 9312;  // "17-Series Calibration Fail."
inline constexpr int LogSpanStarted = 9313;
inline constexpr int LogCalibFailed = 9314;
inline constexpr int ChartReading = 9317;
inline constexpr int ChartCalGas = 9318;  // "Calibration gas ~1"
inline constexpr int ChartMinutes = 9319; // "-~1 min"
inline constexpr int ChartNow = 9320;
inline constexpr int CalGasWriteFailed = 9321;
inline constexpr int ChartSeconds = 9322;   // "-~1 s"
inline constexpr int ValueRefused = 9343;   // "~1 ~2 is refused: ~3." (caption, value, why)
inline constexpr int AutoCalCaption = 5654; // "Auto Cal."
inline constexpr int ZeroNotPerformed = 9344;
inline constexpr int ZeroFailedTitle = 9345;
inline constexpr int SpanFailedTitle = 9346;
inline constexpr int StepFailed = 9347; // "~1 failed: ~2"
inline constexpr int StepCalibrationGas = 9348;
inline constexpr int StepSpan = 9349;
inline constexpr int StepZero = 9350;
inline constexpr int StepZeroResult = 9351;
inline constexpr int CauseNoAnswer = 9352;
inline constexpr int CauseRefused = 9353;
inline constexpr int CauseCancelled = 9354;
inline constexpr int NothingSent = 9355;
inline constexpr int CauseBadReply = 9359;
inline constexpr int CauseBadCheck = 9360;
inline constexpr int CauseLineError = 9361;
inline constexpr int CausePortLost = 9362;
inline constexpr int CauseNotConfirmed = 9363;
inline constexpr int CauseUnfit = 9364;
} // namespace screen_text
