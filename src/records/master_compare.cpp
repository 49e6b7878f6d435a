// Master comparison and the logger-area comparison of the check-data run.
#include "records/master_compare.h"

#include "model/instrument.h"
#include "model/setting_table.h"
#include "model/text_table.h"

#include <QFile>
#include <functional>
#include <map>
#include <stdexcept>

namespace {

using Record = clsInstrument;

// One comparable setting. text is the LoadText id of its caption. defined asks whether the master
// raised its change flag, and differs compares the master's value with the working record's. With
// model set, the item counts only when the working record's ModelTyp equals it.
struct Item {
    int text;
    std::function<bool(const Record& master)> defined;
    std::function<bool(const Record& master, const Record& working)> differs;
    const char* model = nullptr; // compared only for this model of the working record
};

// KM17_SAME builds a differs test from one accessor read on both records. KM17_FLAG builds a
// defined test from one change flag of the master.
#define KM17_SAME(expr) [](const Record& m, const Record& w) { return m.expr != w.expr; }
#define KM17_FLAG(expr) [](const Record& m) { return bool(m.expr); }

// The gas descriptor is a single item: any of the six channel-0 gas fields differing yields one
// line, for text 5648.
bool gasDiffers(const Record& m, const Record& w) {
    return m.GasEnabled(0) != w.GasEnabled(0) || m.GasName(0) != w.GasName(0) ||
           m.GasFullScale(0) != w.GasFullScale(0) || m.GasDesit(0) != w.GasDesit(0) ||
           m.GasPoint(0) != w.GasPoint(0) || m.GasUnit(0) != w.GasUnit(0);
}

// In the write order. The first two items show their text alone.
const std::vector<Item>& items() {
    // Built once, on the first call. The multimap sorts by write step and keeps equal steps in
    // insertion order. So the four BU items stay in the order listed, and table rows sharing a
    // step come after the named items.
    static const std::vector<Item> list = [] {
        std::multimap<int, Item> ordered{
            {SettingTable::NamedStep("GJ"), {5648, KM17_FLAG(Change_GasEnable(0)), gasDiffers}},
            {SettingTable::NamedStep("BU"), {8029, KM17_FLAG(Change_BumpTime()), KM17_SAME(BumpTime())}},
            {SettingTable::NamedStep("BU"),
             {8030, KM17_FLAG(Change_BumpThreshold()), KM17_SAME(BumpThreshold())}},
            {SettingTable::NamedStep("BU"),
             {8031, KM17_FLAG(Change_BumpFailAfter()), KM17_SAME(BumpFailAfter())}},
            {SettingTable::NamedStep("BU"),
             {8032, KM17_FLAG(Change_BumpFailCalTime()), KM17_SAME(BumpFailCalTime())}},
            {SettingTable::NamedStep("A1"), {5650, KM17_FLAG(Change_Warn(0)), KM17_SAME(Warning(0))}},
            {SettingTable::NamedStep("A2"), {5651, KM17_FLAG(Change_Alarm(0)), KM17_SAME(Alarm(0))}},
            {SettingTable::NamedStep("SA"), {5654, KM17_FLAG(Change_AutoCal(0)), KM17_SAME(AutoCalib(0))}},
            {SettingTable::NamedStep("AS"), {5652, KM17_FLAG(Change_Stel(0)), KM17_SAME(Stel(0))}},
            {SettingTable::NamedStep("AW"), {5653, KM17_FLAG(Change_Twa(0)), KM17_SAME(Twa(0))}},
            {SettingTable::NamedStep("MP"),
             {8021, KM17_FLAG(Change_UseUserPassword()), KM17_SAME(UseUserPassword())}},
            {SettingTable::NamedStep("MP"),
             {8024, KM17_FLAG(Change_UserPassword2()), KM17_SAME(UserPassword2())}},
        };
        for (const SettingTable::Row& row : SettingTable::Rows()) {
            // A row without a caption has no text to show, and one without a write step has no
            // place in the order.
            if (row.caption == 0 || row.writeStep == 0) continue;
            // The lambdas keep a pointer to the row, so the rows of Rows() must live as long as
            // this list.
            const SettingTable::Row* s = &row;
            ordered.emplace(row.writeStep,
                            Item{row.caption, [s](const Record& m) { return SettingTable::Changed(*s, m); },
                                 [s](const Record& m, const Record& w) {
                                     return SettingTable::Value(*s, m) != SettingTable::Value(*s, w);
                                 },
                                 row.model});
        }
        std::vector<Item> out;
        for (const auto& [step, item] : ordered)
            out.push_back(item);
        return out;
    }();
    return list;
}

#undef KM17_SAME
#undef KM17_FLAG

} // namespace

MasterComparison CompareMaster(const clsInstrument& master, const clsInstrument& working) {
    MasterComparison result;
    // ImportFlag 0 means no master was loaded. The result then has loaded false, equal true and no
    // lines, so callers must test loaded before equal.
    if (master.ImportFlag() == 0) return result;
    result.loaded = true;
    for (const Item& item : items()) {
        // Text ids 5609 and 5610 are shown bare. Every other difference reads as its caption
        // followed by " <> MASTER".
        const bool plain = item.text == 5610 || item.text == 5609;
        if (item.model && working.ModelTyp() != QLatin1String(item.model)) continue;
        // An item the master does not define never fails, however the values differ.
        if (!item.defined(master) || !item.differs(master, working)) continue;
        result.equal = false;
        result.lines.push_back(
            {LoadText(item.text) + (plain ? QString() : QStringLiteral(" <> MASTER")), CompareFailColour});
    }
    if (result.equal) result.lines.push_back({QStringLiteral(" Compare MASTER OK"), CompareOkColour});
    return result;
}

QString CompareSoundFile(bool equal) {
    return equal ? QStringLiteral("OK.wav") : QStringLiteral("NG.wav");
}

// Exact, case-sensitive match: any other name, the empty one included, gets the KM reference.
QString CheckDataReferenceName(const QString& gasName) {
    if (gasName == QLatin1String("O2")) return QStringLiteral("KM17_CheckOXY.DAT");
    if (gasName == QLatin1String("CO")) return QStringLiteral("KM17_CheckCO.DAT");
    if (gasName == QLatin1String("H2S")) return QStringLiteral("KM17_CheckH2S.DAT");
    return QStringLiteral("KM17_CheckKM.DAT");
}

CheckDataResult CompareCheckData(const QString& referencePath, const QString& imagePath) {
    QFile reference(referencePath);
    QFile image(imagePath);
    if (!reference.open(QIODevice::ReadOnly) || !image.open(QIODevice::ReadOnly))
        return CheckDataResult::FileError;
    // At most one image size is read from each file, so bytes past it are never compared.
    const QByteArray a = reference.read(LoggerImageSize);
    const QByteArray b = image.read(LoggerImageSize);
    // Records 224 to 254 are not part of the check pattern.
    constexpr int skipFrom = 224 * LoggerRecordSize;
    // With 128-byte records the skipped bytes are 28672 to 32639. Record 255, the last, is still
    // compared.
    constexpr int skipTo = 255 * LoggerRecordSize;
    qint64 differing = 0;
    for (int i = 0; i < LoggerImageSize; ++i) {
        if (i >= skipFrom && i < skipTo) continue;
        // A short file counts every byte it lacks as different. For example, a 1000-byte image
        // counts each byte from 1000 on that lies outside the skipped range.
        if (i >= a.size() || i >= b.size() || a.at(i) != b.at(i)) ++differing;
    }
    return differing == 0 ? CheckDataResult::Equal : CheckDataResult::Different;
}
