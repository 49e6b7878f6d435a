// The program's own settings, kept between runs in "KM17UserConfig.ini" in the program folder.
// It lives here rather than with the window code because the command-line tool reads the same
// file without linking any widgets.
#pragma once

#include "model/instrument.h"

#include <QDir>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <array>

inline constexpr const char* UserConfigFileName = "KM17UserConfig.ini";

// The one font every window applies to its controls. Plain data so that no GUI library is needed
// here; an empty name stands for the platform's default dialog font.
struct SharedFont {
    QString name;
    double size = 9;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikethrough = false;
    int weight = 400;
    int charset = 0;
    bool operator==(const SharedFont&) const = default;
};

// One gas type an instrument of a sensor group can be switched to. -101 in a float means no value.
struct ChangedGasEntry {
    bool enabled = false;
    QString name;
    bool locked = false;
    QString unit;
    float fullScale = 0;
    float step = 0;      // the record's GasDesit
    qint16 decimals = 0; // the record's GasPoint
    float warning = 0;
    float alarm = 0;
    float stel = 0;
    float twa = 0;
    float ratio = 0; // not stored in the file
    float autoCal = 0;
    qint16 zeroSuppression = 0; // not stored in the file
    bool operator==(const ChangedGasEntry&) const = default;
};

inline constexpr int ChangedGasGroups = 5;
inline constexpr int ChangedGasEntries = 17;
using ChangedGasTable = std::array<std::array<ChangedGasEntry, ChangedGasEntries>, ChangedGasGroups>;

struct AppSettings {
    qint32 executeCount = 0;
    bool serialLog = false;
    QString recordSuffix;
    qint16 irCommPort = 0;
    QString commSettings = QStringLiteral("921600,n,8,1");
    qint16 timeout = 3;
    qint16 delay = 0;
    qint16 retry = 3;
    bool autoLoad = false;
    bool autoRemove = false;
    SharedFont font;
    qint16 limitDays = 0;  // date-colour warning days
    QString fleetDatabase; // URL of the fleet records; empty: KM17_DB or the file in the folder
    float calibRange = 0;
    float factoryAutoCal = 50;
    qint32 graphColor = 65535;
    std::array<bool, 2> gasLocked{};
    float convFactor = 0;
    bool convEnabled = false;
    std::array<QString, 2> convUnits{QStringLiteral("%LEL"), QStringLiteral("VOL%")};
    ChangedGasTable changedGas{};
    qint16 calUnitOnWait = 0;
    qint16 calSpanOnWait = 0;
    qint16 calSpanOffWait = 0;
    std::array<float, 2> printWidth{1, 1};
    bool completelyView = true;
    qint16 trendBefore = -30;
    qint16 trendAfter = 45;
    QString password = QStringLiteral("8264");
    bool operator==(const AppSettings&) const = default;
};

// Main window placement in twips; state 2 is maximised, anything else normal.
struct WindowPlacement {
    qint16 state = 0;
    qint32 width = 0;
    qint32 height = 0;
    bool operator==(const WindowPlacement&) const = default;
};

// Everything the configuration file carries: the settings, the default instrument record (the
// template values of a new gas and of the main settings) and the main window's size.
struct UserConfig {
    AppSettings settings;
    clsInstrument defaults;
    WindowPlacement window;
    // The last reading met lines it could not take; the next rewrite keeps the old file first.
    bool fileHadUnreadableLines = false;
};

// Link tuning accepted from the file and from km17ctl's options alike: beyond these a silent
// instrument would hold the program for hours.
inline constexpr int MinLinkTimeout = 1; // seconds
inline constexpr int MaxLinkTimeout = 3000;
inline constexpr int MinLinkRetry = 1;
inline constexpr int MaxLinkRetry = 1000;

// The process-wide configuration, alive for the whole run.
UserConfig& AppConfig();

// Start-up state: built-in values, the changed-gas table and the post-load defaults.
void InitUserConfig(UserConfig& config, const QString& language = {});
void FillChangedGasTable(ChangedGasTable& table);
// language is the text table's "EN" or "JP"; empty asks the text table.
void ApplyPostLoadDefaults(UserConfig& config, const QString& language = {});

// Copies a changed-gas entry into a gas slot of the connected instrument's record.
void ApplyChangedGas(const ChangedGasEntry& entry, clsInstrument& record, int slot = 0);

QString UserConfigPath(const QString& folder = QDir::currentPath());

// A line whose value could not be taken; its setting keeps the value it had.
struct SkippedConfigLine {
    int line = 0; // 1-based
    QString text; // as it stands in the file
    QString reason;
};

struct ConfigReadStatus {
    bool found = false; // false: no file, nothing changed
    QString openError;  // the file is there but could not be opened; nothing changed
    QList<SkippedConfigLine> skipped;
    bool complete() const { return openError.isEmpty() && skipped.isEmpty(); }
};

// Reads the file over the current values; a missing file changes nothing. A line with a value
// out of range is skipped alone and reading goes on. Sets fileHadUnreadableLines when the file
// could not be read whole.
ConfigReadStatus ReadUserConfig(UserConfig& config, const QString& folder = QDir::currentPath());

// Where a file that could not be read whole is kept before it is rewritten.
QString UserConfigBackupPath(const QString& folder = QDir::currentPath());

// Rewrites the file whole through a temporary file and a rename, so a failure leaves the previous
// file as it was. The execute count is written one higher than held. When fileHadUnreadableLines
// is set the present file is first copied to the backup path, and is not replaced unless that
// copy succeeds. False when the file was not rewritten.
bool WriteUserConfig(const UserConfig& config, const QString& folder = QDir::currentPath());

// The password scrambling pair of the file: "abc" scrambles to "GLILKL".
QString ScramblePassword(const QString& text);
QString UnscramblePassword(const QString& text);
