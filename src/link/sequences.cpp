// Read-all and write-all: move a whole instrument record across the link, one exchange per
// setting. The write side sends only what changed, in a fixed order, and commits with "DW,W,".
#include "link/sequences.h"

#include "link/ktif.h"
#include "model/datetime.h"
#include "model/reading.h"
#include "model/setting_table.h"

#include <limits>
#include <map>
#include <stdexcept>

namespace WriteText {

using SettingTable::Encode;
using SettingTable::Field;
using SettingTable::WriteAs;

// Decimal, Hex4, Hex2 and Hex pass the value to the setting table's encoder, so named commands and
// row commands share one encoding.
QString Decimal(qint16 value) {
    return Encode({WriteAs::Dec}, QVariant::fromValue(value));
}

QString Hex4(qint16 value) {
    return Encode({WriteAs::Hex4}, QVariant::fromValue(value));
}

QString Hex2(qint16 value) {
    return Encode({WriteAs::Hex2}, QVariant::fromValue(value));
}

QString Hex(qint16 value) {
    return Encode({WriteAs::Hex}, QVariant::fromValue(value));
}

QString Plain(const QString& text) {
    return SettingTable::Plain(text);
}

QString Padded(const QString& text, int width) {
    return Encode({WriteAs::Padded, width}, text);
}

// A non-negative value too wide for five characters becomes the Unfit marker, which SetInstrument
// refuses to send; a negative one keeps the asterisks.
QString Num5(const clsInstrument& record, float value) {
    const QString field = FormatField5(value, record.GasPoint(0));
    if (value >= 0.0f && field == QLatin1String("*****")) return QString(Unfit);
    return field;
}

QString GasDescriptor(const clsInstrument& r) {
    // A disabled gas goes as 18 asterisks, the width of the enabled form's 4 + 5 + 5 + 4
    // characters of name, full scale, GasDesit and unit.
    if (!r.GasEnabled(0)) return QString(18, QLatin1Char('*'));
    return Padded(r.GasName(0), 4) + Num5(r, r.GasFullScale(0)) + Num5(r, r.GasDesit(0)) +
           Padded(r.GasUnit(0), 4);
}

} // namespace WriteText

// Built once, on first call: each row or named place with a read slot puts its code plus ",R,"
// there, and unclaimed slots stay empty for ReadSlots to skip. A slot claimed twice throws
// logic_error; after any throw the static stays unset and the next call builds again.
const std::array<QString, ReadListSize>& ReadList() {
    static const std::array<QString, ReadListSize> list = [] {
        std::array<QString, ReadListSize> out;
        const auto put = [&out](const char* code, int slot) {
            if (slot == SettingTable::NoSlot) return;
            QString& command = out.at(std::size_t(slot));
            if (!command.isEmpty()) throw std::logic_error("two commands in one read slot");
            command = QLatin1String(code) + QStringLiteral(",R,");
        };
        for (const SettingTable::Row& row : SettingTable::Rows())
            put(row.code, row.readSlot);
        for (const SettingTable::NamedPlace& named : SettingTable::NamedPlaces())
            put(named.code, named.readSlot);
        return out;
    }();
    return list;
}

namespace {
using W = WriteStep;
using R = const clsInstrument&;
using M = clsInstrument&;
namespace T = WriteText;

// The commands with several fields, at their places in the write order.
std::multimap<int, WriteStep> namedSteps() {
    // Each named command sits at the step the setting table gives its code, with its trigger, its
    // text and what to lower after a successful send.
    return {
        // The record keeps one gas; the other slots' flags read as lowered.
        {SettingTable::NamedStep("GJ"),
         W{[](R r) {
               // A raised flag on any of slots 0 to 3 sends the one descriptor, built from gas 0.
               return r.Change_GasEnable(0) || r.Change_GasEnable(1) || r.Change_GasEnable(2) ||
                      r.Change_GasEnable(3);
           },
           [](R r) { return "GJ,W," + T::GasDescriptor(r); }, [](M r) { r.setChange_GasEnable(0, false); }}},
        // The bump settings go as one command; their flags are left for the settings grid to lower.
        {SettingTable::NamedStep("BU"), W{[](R r) {
                                              return r.Change_BumpTime() || r.Change_BumpThreshold() ||
                                                     r.Change_BumpFailAfter() || r.Change_BumpFailCalTime();
                                          },
                                          [](R r) {
                                              // Field order on the wire: bump time, threshold and
                                              // fail-cal time in Hex2, then fail-after in decimal.
                                              return "BU,W," + T::Hex2(r.BumpTime()) + "," +
                                                     T::Hex2(r.BumpThreshold()) + "," +
                                                     T::Hex2(r.BumpFailCalTime()) + "," +
                                                     T::Decimal(r.BumpFailAfter());
                                          },
                                          [](M) {}}},
        {SettingTable::NamedStep("AS"),
         W{[](R r) { return r.Change_Stel(0); }, [](R r) { return "AS,W," + T::Num5(r, r.Stel(0)); },
           [](M r) { r.setChange_Stel(0, false); }}},
        {SettingTable::NamedStep("AW"),
         W{[](R r) { return r.Change_Twa(0); }, [](R r) { return "AW,W," + T::Num5(r, r.Twa(0)); },
           [](M r) { r.setChange_Twa(0, false); }}},
        {SettingTable::NamedStep("MP"),
         W{[](R r) { return r.Change_UseUserPassword() || r.Change_UserPassword2(); },
           [](R r) { return "MP,W," + T::Decimal(r.UseUserPassword()) + "," + T::Plain(r.UserPassword2()); },
           [](M r) {
               // Both flags drop together because one MP command carries both values.
               r.setChange_UseUserPassword(false);
               r.setChange_UserPassword2(false);
           }}},
    };
}

// The write steps from..to of the order: one per setting row, and the named ones.
std::vector<WriteStep> stepsBetween(int from, int to) {
    // std::multimap keeps equal keys in insertion order, so at a shared step the named commands go
    // before the rows, and rows keep their table order.
    std::multimap<int, WriteStep> ordered;
    for (auto& [step, write] : namedSteps())
        if (step >= from && step <= to) ordered.emplace(step, write);
    for (const SettingTable::Row& row : SettingTable::Rows()) {
        if (row.writeStep < from || row.writeStep > to) continue;
        // The lambdas hold a pointer into Rows(), so that table must outlive the cached step
        // lists.
        const SettingTable::Row* s = &row;
        // A row is sent only when it applies to the model and its value changed; only its own flag
        // is lowered afterwards.
        ordered.emplace(row.writeStep,
                        W{[s](R r) { return SettingTable::AppliesTo(*s, r) && SettingTable::Changed(*s, r); },
                          [s](R r) {
                              return QLatin1String(s->code) + QStringLiteral(",W,") +
                                     SettingTable::WriteFields(*s, s->write, r);
                          },
                          [s](M r) { SettingTable::LowerFlag(*s, r); }});
    }
    std::vector<WriteStep> out;
    for (auto& [step, write] : ordered)
        out.push_back(write);
    return out;
}

// The alarm points and the calibration gas share one place, sent in passes.
constexpr int AlarmPointStep = 28;

// One pass over these; a value is sent again in the next pass while its flag stays raised.
const std::vector<WriteStep> kAlarmPoints = {
    W{[](R r) { return r.Change_Warn(0); }, [](R r) { return "A1,W," + T::Num5(r, r.Warning(0)); },
      [](M r) { r.setChange_Warn(0, false); }},
    W{[](R r) { return r.Change_Alarm(0); }, [](R r) { return "A2,W," + T::Num5(r, r.Alarm(0)); },
      [](M r) { r.setChange_Alarm(0, false); }},
    W{[](R r) { return r.Change_AutoCal(0); }, [](R r) { return "SA,W," + T::Num5(r, r.AutoCalib(0)); },
      [](M r) { r.setChange_AutoCal(0, false); }},
};

// Zero-pads to at least two digits; 125 stays "125".
QString TwoDigits(qint64 n) {
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

} // namespace

const std::vector<WriteStep>& WriteStepsBefore() {
    // Steps 1 to 27 only; a row or named step placed at 28 or below 1 is in neither list, since 28
    // belongs to the alarm-point passes.
    static const std::vector<WriteStep> steps = stepsBetween(1, AlarmPointStep - 1);
    return steps;
}
const std::vector<WriteStep>& WriteStepsAfter() {
    static const std::vector<WriteStep> steps =
        stepsBetween(AlarmPointStep + 1, std::numeric_limits<int>::max());
    return steps;
}
const std::vector<WriteStep>& AlarmPointWrites() {
    return kAlarmPoints;
}

// Negative counts clamp to zero; 3725 gives "01:02:05", as 3725 / 3600 = 1, 3725 / 60 % 60 = 2 and
// 3725 % 60 = 5.
QString ElapsedText(qint64 seconds) {
    if (seconds < 0) seconds = 0;
    return TwoDigits(seconds / 3600) + ":" + TwoDigits(seconds / 60 % 60) + ":" + TwoDigits(seconds % 60);
}

bool uclKtif::ReadSlots(clsInstrument& iObj, bool modelRules, const std::vector<int>& visit) {
    const auto relay = Relay(iObj, &uclKtif::InstMessage);
    for (int slot : visit) {
        // Slots are indexed without a check, so every entry of visit must lie below ReadListSize.
        const QString& command = ReadList()[slot];
        if (command.isEmpty()) continue;
        // A setting the model does not have is not asked for; the record holds 0 for it.
        const SettingTable::Row* row = SettingTable::FindCode(command.left(2));
        if (modelRules && row && !SettingTable::AppliesTo(*row, iObj)) {
            SettingTable::Property(*row).set(iObj, 0, QVariant::fromValue(qint16(0)));
            SettingTable::LowerFlag(*row, iObj);
            continue;
        }
        // The first failed exchange stops the walk, and later slots are not read.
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
    // The fail line starts empty; a failing reply handler, such as the clock read, sets it to that
    // reply's key.
    iObj->setFailLine(QString());
    std::vector<int> visit;
    // Slots 0 to ReadListSize - 2 are read in order; the last slot is not part of a full read.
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
    // Model rules are off, so every RomNoSlots slot is asked whatever the model; the record is not
    // cleared first.
    return ReadSlots(*iObj, false, std::vector<int>(RomNoSlots.begin(), RomNoSlots.end()));
}

bool uclKtif::SetInstrument(clsInstrument* iObj) {
    // Taken before anything else so the elapsed time covers the whole upload.
    const QDateTime start = CurrentDateTime();
    if (!iObj) {
        AddLog(QStringLiteral("---Instrument Upload Failed---. Date = ") + DateText() +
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
        // Once result is false every later send does nothing, including the closing DW,W, commit.
        if (!result) return;
        // Logged by its first five characters, e.g. "A1,W,", and recorded as a failure under its
        // four-character prefix "A1,W"; nothing goes out.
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
            // A flag is lowered only after its write succeeded, so a failed upload leaves it
            // raised for the next try.
            if (result) step.Lower(*iObj);
        }
    };

    walk(WriteStepsBefore());
    // Each pass sends only the alarm points still raised; one whose echo differed is sent again,
    // up to AlarmPointPasses times.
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
        // Only the first point still raised is reported, since result turns false with it.
        if (!result || !step.Trigger(*iObj)) continue;
        const QString command = step.Text(*iObj).left(4);
        AddLog(QStringLiteral("<<< ") + command + QStringLiteral(" not confirmed >>>"));
        setLastFailure(ExchangeFault::NotConfirmed, command);
        result = false;
    }
    // After a failure this walk sends nothing, as walk returns at once while result is false.
    walk(WriteStepsAfter());
    // The commit goes only when at least one write succeeded and none failed; a failed commit
    // fails the upload.
    if (anySent) send(QStringLiteral("DW,W,"));

    const QDateTime end = CurrentDateTime();
    if (result)
        AddLog(QStringLiteral("---Instrument Upload Finished---. Date = ") +
               FormatGeneralDate(ToDateTime(end)) + QStringLiteral("[Time = ") +
               ElapsedText(start.secsTo(end)) + QStringLiteral("]\r\n"));
    else
        AddLog(QStringLiteral("---Instrument Upload Failed---. Date = ") +
               FormatGeneralDate(ToDateTime(end)) + QStringLiteral("\r\n"));
    // False also when nothing was sent: a record with no raised flags logs Finished yet returns
    // false, with no commit.
    return result && anySent;
}
