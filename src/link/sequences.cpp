// Read-all and write-all: move a whole instrument record across the link, one exchange per
// setting. The write side sends only what changed, in a fixed order, and commits with "DW,W,".
#include "link/sequences.h"

#include "link/ktif.h"
#include "model/datetime.h"
#include "model/reading.h"

namespace WriteText {

QString Decimal(qint16 value) {
    return QString::number(value);
}

QString Hex4(qint16 value) {
    return QStringLiteral("%1").arg(quint16(value), 4, 16, QLatin1Char('0')).toUpper();
}

QString Hex2(qint16 value) {
    return (QStringLiteral("00") + Hex(value)).right(2);
}

QString Hex(qint16 value) {
    return QString::number(quint16(value), 16).toUpper();
}

QString Plain(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.unicode() < 32 || c.unicode() == 127) c = QLatin1Char(' ');
    return out;
}

QString Padded(const QString& text, int width) {
    return (Plain(text.left(width)) + QString(width, QLatin1Char(' '))).left(width);
}

QString Num5(const clsInstrument& record, float value) {
    const QString field = FormatField5(value, record.GasPoint(0));
    if (value >= 0.0f && field == QLatin1String("*****")) return QString(Unfit);
    return field;
}

QString GasDescriptor(const clsInstrument& r) {
    if (!r.GasEnabled(0)) return QString(18, QLatin1Char('*'));
    return Padded(r.GasName(0), 4) + Num5(r, r.GasFullScale(0)) + Num5(r, r.GasDesit(0)) +
           Padded(r.GasUnit(0), 4);
}

} // namespace WriteText

const std::array<QString, ReadListSize>& ReadList() {
    static const std::array<QString, ReadListSize> list = [] {
        const char* codes[ReadListSize] = {
            "VP", "XZ", "XS", "IN", "HN", "HC",    "AP",    "AU",   "XP", "RC",                   // 0-9
            "SD", "SM", "SC", "AI", "AJ", nullptr,                                                // 10-15
            "XW", "XT", "SZ", "S1", "GJ", "A1",    "A2",    "AS",   "AW", "HA", "VS",    nullptr, // 16-27
            "SA", "AT", "PG", "XB", "AB", "PN",    "PM",    "BS",   "PS", "UJ", nullptr,          // 28-38
            "SJ", "SG", "MP", "BJ", "BK", "BL",    nullptr,                                       // 39-45
            "BU", "BV", "AK", "JW", "JH", "SE",    "RA",    nullptr};                             // 46-53
        std::array<QString, ReadListSize> out;
        for (int i = 0; i < ReadListSize; ++i)
            if (codes[i]) out[i] = QString::fromLatin1(codes[i]) + QStringLiteral(",R,");
        return out;
    }();
    return list;
}

namespace {
using W = WriteStep;
using R = const clsInstrument&;
using M = clsInstrument&;
namespace T = WriteText;

bool isModel(R r, const char* model) {
    return r.ModelTyp() == QLatin1String(model);
}

// Steps 1 to 27 of the write order.
const std::vector<WriteStep> kBefore = {
    W{[](R r) { return r.Change_SpecNo(); }, [](R r) { return "BS,W," + T::Padded(r.SpecNo(), 10); },
      [](M r) { r.setChange_SpecNo(false); }},
    W{[](R r) { return r.Change_UserID(); }, [](R r) { return "XZ,W," + T::Padded(r.UserID(), 16); },
      [](M r) { r.setChange_UserID(false); }},
    W{[](R r) { return r.Change_StationID(); }, [](R r) { return "XS,W," + T::Padded(r.StationID(), 16); },
      [](M r) { r.setChange_StationID(false); }},
    W{[](R r) { return r.Change_SerialNo(); }, [](R r) { return "IN,W," + T::Padded(r.SerialNo(), 20); },
      [](M r) { r.setChange_SerialNo(false); }},
    W{[](R r) { return r.Change_DummySerial(); },
      [](R r) { return "HN,W," + T::Padded(r.DummySerial(), 20); },
      [](M r) { r.setChange_DummySerial(false); }},
    // The record keeps one gas; the other slots' flags read as lowered.
    W{[](R r) {
          return r.Change_GasEnable(0) || r.Change_GasEnable(1) || r.Change_GasEnable(2) ||
                 r.Change_GasEnable(3);
      },
      [](R r) { return "GJ,W," + T::GasDescriptor(r); }, [](M r) { r.setChange_GasEnable(0, false); }},
    W{[](R r) { return r.Change_AlarmMode(); }, [](R r) { return "AP,W," + T::Decimal(r.AlarmMode()); },
      [](M r) { r.setChange_AlarmMode(false); }},
    W{[](R r) { return r.Change_AlarmMode2(); }, [](R r) { return "AU,W," + T::Decimal(r.AlarmMode2()); },
      [](M r) { r.setChange_AlarmMode2(false); }},
    W{[](R r) { return r.Change_DispCalLimit(); },
      [](R r) { return QStringLiteral("SD,W,") + (r.DispCalLimit() != 0 ? "1" : "0"); },
      [](M r) { r.setChange_DispCalLimit(false); }},
    W{[](R r) { return r.Change_CalLimit(); }, [](R r) { return "SC,W," + T::Hex4(r.CalLimit()); },
      [](M r) { r.setChange_CalLimit(false); }},
    W{[](R r) { return r.Change_CalCheck(); }, [](R r) { return "SM,W," + T::Decimal(r.CalCheck()); },
      [](M r) { r.setChange_CalCheck(false); }},
    W{[](R r) { return r.Change_Confirmation(); }, [](R r) { return "XB,W," + T::Decimal(r.Confirmation()); },
      [](M r) { r.setChange_Confirmation(false); }},
    W{[](R r) { return r.Change_LogOverWrite(); }, [](R r) { return "XW,W," + T::Decimal(r.LogOverWrite()); },
      [](M r) { r.setChange_LogOverWrite(false); }},
    W{[](R r) { return r.Change_LcdBackLight(); }, [](R r) { return "XT,W," + T::Hex4(r.LcdBackLight()); },
      [](M r) { r.setChange_LcdBackLight(false); }},
    W{[](R r) { return r.Change_AIdata(); }, [](R r) { return "AI,W," + T::Hex2(r.AIdata()); },
      [](M r) { r.setChange_AIdata(false); }},
    W{[](R r) { return r.Change_AJdata(); }, [](R r) { return "AJ,W," + T::Hex2(r.AJdata()); },
      [](M r) { r.setChange_AJdata(false); }},
    W{[](R r) { return r.Change_ABdata(); }, [](R r) { return "AB,W," + T::Hex(r.ABdata()); },
      [](M r) { r.setChange_ABdata(false); }},
    W{[](R r) { return r.Change_BumpFunction(); }, [](R r) { return "BV,W," + T::Decimal(r.BumpFunction()); },
      [](M r) { r.setChange_BumpFunction(false); }},
    W{[](R r) { return r.Change_DispBumpLimit(); },
      [](R r) { return "BJ,W," + T::Decimal(r.DispBumpLimit()); },
      [](M r) { r.setChange_DispBumpLimit(false); }},
    W{[](R r) { return r.Change_BumpLimit(); }, [](R r) { return "BK,W," + T::Hex4(r.BumpLimit()); },
      [](M r) { r.setChange_BumpLimit(false); }},
    W{[](R r) { return r.Change_BumpCheck(); }, [](R r) { return "BL,W," + T::Decimal(r.BumpCheck()); },
      [](M r) { r.setChange_BumpCheck(false); }},
    // The bump settings go as one command; their flags are left for the settings grid to lower.
    W{[](R r) {
          return r.Change_BumpTime() || r.Change_BumpThreshold() || r.Change_BumpFailAfter() ||
                 r.Change_BumpFailCalTime();
      },
      [](R r) {
          return "BU,W," + T::Hex2(r.BumpTime()) + "," + T::Hex2(r.BumpThreshold()) + "," +
                 T::Hex2(r.BumpFailCalTime()) + "," + T::Decimal(r.BumpFailAfter());
      },
      [](M) {}},
    W{[](R r) { return isModel(r, "KN") && r.Change_AlarmO2(); },
      [](R r) { return "AT,W," + T::Decimal(r.AlarmO2()); }, [](M r) { r.setChange_AlarmO2(false); }},
    W{[](R r) { return isModel(r, "KR") && r.Change_AK(); }, [](R r) { return "AK,W," + T::Decimal(r.AK()); },
      [](M r) { r.setChange_AK(false); }},
    W{[](R r) { return r.Change_JW(); }, [](R r) { return "JW,W," + T::Decimal(r.JW()); },
      [](M r) { r.setChange_JW(false); }},
    W{[](R r) { return r.Change_JH(); }, [](R r) { return "JH,W," + T::Plain(r.JH().left(10)); },
      [](M r) { r.setChange_JH(false); }},
    W{[](R r) { return r.Change_SE(); }, [](R r) { return "SE,W," + T::Hex2(r.SE()); },
      [](M r) { r.setChange_SE(false); }},
};

// Step 28: one pass over these; a value is sent again in the next pass while its flag stays raised.
const std::vector<WriteStep> kAlarmPoints = {
    W{[](R r) { return r.Change_Warn(0); }, [](R r) { return "A1,W," + T::Num5(r, r.Warning(0)); },
      [](M r) { r.setChange_Warn(0, false); }},
    W{[](R r) { return r.Change_Alarm(0); }, [](R r) { return "A2,W," + T::Num5(r, r.Alarm(0)); },
      [](M r) { r.setChange_Alarm(0, false); }},
    W{[](R r) { return r.Change_AutoCal(0); }, [](R r) { return "SA,W," + T::Num5(r, r.AutoCalib(0)); },
      [](M r) { r.setChange_AutoCal(0, false); }},
};

// Steps 29 to 39.
const std::vector<WriteStep> kAfter = {
    W{[](R r) { return r.Change_Stel(0); }, [](R r) { return "AS,W," + T::Num5(r, r.Stel(0)); },
      [](M r) { r.setChange_Stel(0, false); }},
    W{[](R r) { return r.Change_Twa(0); }, [](R r) { return "AW,W," + T::Num5(r, r.Twa(0)); },
      [](M r) { r.setChange_Twa(0, false); }},
    W{[](R r) { return r.Change_Interval(); }, [](R r) { return "XP,W," + T::Hex4(r.Intervals()); },
      [](M r) { r.setChange_Interval(false); }},
    W{[](R r) { return r.Change_SpecType(); }, [](R r) { return "UJ,W," + T::Plain(r.SpecType()); },
      [](M r) { r.setChange_SpecType(false); }},
    W{[](R r) { return r.Change_AutoZero(); }, [](R r) { return "SJ,W," + T::Decimal(r.AutoZero()); },
      [](M r) { r.setChange_AutoZero(false); }},
    W{[](R r) { return r.Change_DemandZero(); }, [](R r) { return "SG,W," + T::Decimal(r.DemandZero()); },
      [](M r) { r.setChange_DemandZero(false); }},
    W{[](R r) { return r.Change_SpanAllowance(); },
      [](R r) { return "PN,W," + T::Decimal(r.SpanAllowance()); },
      [](M r) { r.setChange_SpanAllowance(false); }},
    W{[](R r) { return r.Change_BumpFailBehavior(); },
      [](R r) { return "PM,W," + T::Decimal(r.BumpFailBehavior()); },
      [](M r) { r.setChange_BumpFailBehavior(false); }},
    W{[](R r) { return r.Change_SensorDate(); }, [](R r) { return "PS,W," + T::Plain(r.SensorDate()); },
      [](M r) { r.setChange_SensorDate(false); }},
    W{[](R r) { return r.Change_PasswordProtect(); },
      [](R r) { return "PG,W," + T::Decimal(r.PasswordProtect()) + "," + T::Plain(r.UserPassword2()); },
      [](M r) { r.setChange_PasswordProtect(false); }},
    W{[](R r) { return r.Change_UseUserPassword() || r.Change_UserPassword2(); },
      [](R r) { return "MP,W," + T::Decimal(r.UseUserPassword()) + "," + T::Plain(r.UserPassword2()); },
      [](M r) {
          r.setChange_UseUserPassword(false);
          r.setChange_UserPassword2(false);
      }},
};

QString TwoDigits(qint64 n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

const std::vector<WriteStep>& WriteStepsBefore() {
    return kBefore;
}
const std::vector<WriteStep>& WriteStepsAfter() {
    return kAfter;
}
const std::vector<WriteStep>& AlarmPointWrites() {
    return kAlarmPoints;
}

QString ElapsedText(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" + TwoDigits(seconds % 60);
}

bool uclKtif::ReadSlots(clsInstrument& iObj, bool modelRules, const std::vector<int>& visit) {
    const auto relay = Relay(iObj, &uclKtif::InstMessage);
    for (int slot : visit) {
        const QString& command = ReadList()[slot];
        if (command.isEmpty()) continue;
        if (modelRules && command == QLatin1String("AK,R,") && iObj.ModelTyp() != QLatin1String("KR")) {
            iObj.setAK(0);
            iObj.setChange_AK(false);
            continue;
        }
        if (modelRules && command == QLatin1String("AT,R,") && iObj.ModelTyp() != QLatin1String("KN")) {
            iObj.setAlarmO2(0);
            iObj.setChange_AlarmO2(false);
            continue;
        }
        if (!SendAndWait(LinkStatus::WaitRead, command, relay)) return false;
    }
    return true;
}

bool uclKtif::GetInstrument(clsInstrument* iObj) {
    if (!iObj) return false;
    setResult(true);
    setInstrument(iObj);
    setCancel(false);
    iObj->ClearDatas();
    iObj->setFailLine(QString());
    std::vector<int> visit;
    for (int i = 0; i < ReadListSize - 1; ++i)
        visit.push_back(i);
    return ReadSlots(*iObj, true, visit);
}

bool uclKtif::GetRomNo(clsInstrument* iObj) {
    if (!iObj) return false;
    setResult(true);
    setInstrument(iObj);
    setCancel(false);
    iObj->setFailLine(QString());
    return ReadSlots(*iObj, false, std::vector<int>(RomNoSlots.begin(), RomNoSlots.end()));
}

bool uclKtif::SetInstrument(clsInstrument* iObj) {
    const QDateTime start = CurrentDateTime();
    if (!iObj) {
        AddLog(QStringLiteral("---Instrument Upload Failed---. Date = ") + FormatGeneralDate(Now()) +
               QStringLiteral("\r\n"));
        return false;
    }
    setResult(true);
    setInstrument(iObj);
    setCancel(false);
    AddLog(QStringLiteral("---Instrument Upload Started---. Date = ") + FormatGeneralDate(ToDateTime(start)));

    bool result = true;
    bool anySent = false;
    // Sends one write; after the first failure nothing more goes out.
    const auto send = [&](const QString& text) {
        if (!result) return;
        if (text.contains(WriteText::Unfit)) {
            AddLog(QStringLiteral("<<< Value does not fit its field: ") + text.left(5) +
                   QStringLiteral(" >>>"));
            setLastFailure(ExchangeFault::Unfit, text.left(4));
            result = false;
            return;
        }
        if (SendAndWait(LinkStatus::WaitWrite, text))
            anySent = true;
        else
            result = false;
    };
    const auto walk = [&](const std::vector<WriteStep>& steps) {
        for (const WriteStep& step : steps) {
            if (!result) return;
            if (!step.Trigger(*iObj)) continue;
            send(step.Text(*iObj));
            if (result) step.Lower(*iObj);
        }
    };

    walk(WriteStepsBefore());
    for (int pass = 0; pass < AlarmPointPasses && result; ++pass) {
        for (const WriteStep& step : AlarmPointWrites()) {
            if (!result) break;
            if (!step.Trigger(*iObj)) continue;
            send(step.Text(*iObj));
            // The instrument confirms these values by echoing the frame unchanged.
            if (result && CurrentBlock() == LastFrame()) step.Lower(*iObj);
        }
    }
    // An alarm point the instrument did not echo in any pass may hold another value: that is a
    // failed write, not one to pass over.
    for (const WriteStep& step : AlarmPointWrites()) {
        if (!result || !step.Trigger(*iObj)) continue;
        const QString command = step.Text(*iObj).left(4);
        AddLog(QStringLiteral("<<< ") + command + QStringLiteral(" not confirmed >>>"));
        setLastFailure(ExchangeFault::NotConfirmed, command);
        result = false;
    }
    walk(WriteStepsAfter());
    if (anySent) send(QStringLiteral("DW,W,"));

    const QDateTime end = CurrentDateTime();
    if (result)
        AddLog(QStringLiteral("---Instrument Upload Finished---. Date = ") +
               FormatGeneralDate(ToDateTime(end)) + QStringLiteral("[Time = ") +
               ElapsedText(start.secsTo(end)) + QStringLiteral("]\r\n"));
    else
        AddLog(QStringLiteral("---Instrument Upload Failed---. Date = ") +
               FormatGeneralDate(ToDateTime(end)) + QStringLiteral("\r\n"));
    return result && anySent;
}
