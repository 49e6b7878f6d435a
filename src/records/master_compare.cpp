// Master comparison and the logger-area comparison of the check-data run.
#include "records/master_compare.h"

#include "model/instrument.h"
#include "model/text_table.h"

#include <QFile>

namespace {

using Record = clsInstrument;

struct Item {
    int text;
    bool (*defined)(const Record& master);
    bool (*differs)(const Record& master, const Record& working);
    const char* model = nullptr; // compared only for this model of the working record
};

#define KM17_SAME(expr) [](const Record& m, const Record& w) { return m.expr != w.expr; }
#define KM17_FLAG(expr) [](const Record& m) { return bool(m.expr); }

bool gasDiffers(const Record& m, const Record& w) {
    return m.GasEnabled(0) != w.GasEnabled(0) || m.GasName(0) != w.GasName(0) ||
           m.GasFullScale(0) != w.GasFullScale(0) || m.GasDesit(0) != w.GasDesit(0) ||
           m.GasPoint(0) != w.GasPoint(0) || m.GasUnit(0) != w.GasUnit(0);
}

// In the order the lines appear. The first two items show their text alone.
const Item Items[] = {
    {5610, KM17_FLAG(Change_UserID()), KM17_SAME(UserID())},
    {5609, KM17_FLAG(Change_StationID()), KM17_SAME(StationID())},
    {5608, KM17_FLAG(Change_SerialNo()), KM17_SAME(SerialNo())},
    {8003, KM17_FLAG(Change_DummySerial()), KM17_SAME(DummySerial())},
    {5648, KM17_FLAG(Change_GasEnable(0)), gasDiffers},
    {8004, KM17_FLAG(Change_AlarmMode()), KM17_SAME(AlarmMode())},
    {9101, KM17_FLAG(Change_AlarmMode2()), KM17_SAME(AlarmMode2())},
    {8010, KM17_FLAG(Change_DispCalLimit()), KM17_SAME(DispCalLimit())},
    {5655, KM17_FLAG(Change_CalLimit()), KM17_SAME(CalLimit())},
    {8011, KM17_FLAG(Change_CalCheck()), KM17_SAME(CalCheck())},
    {8044, KM17_FLAG(Change_Confirmation()), KM17_SAME(Confirmation())},
    {8009, KM17_FLAG(Change_LogOverWrite()), KM17_SAME(LogOverWrite())},
    {8023, KM17_FLAG(Change_LcdBackLight()), KM17_SAME(LcdBackLight())},
    {9102, KM17_FLAG(Change_AIdata()), KM17_SAME(AIdata())},
    {9103, KM17_FLAG(Change_AJdata()), KM17_SAME(AJdata())},
    {9104, KM17_FLAG(Change_ABdata()), KM17_SAME(ABdata())},
    {8083, KM17_FLAG(Change_BumpFunction()), KM17_SAME(BumpFunction())},
    {8081, KM17_FLAG(Change_DispBumpLimit()), KM17_SAME(DispBumpLimit())},
    {8080, KM17_FLAG(Change_BumpLimit()), KM17_SAME(BumpLimit())},
    {8082, KM17_FLAG(Change_BumpCheck()), KM17_SAME(BumpCheck())},
    {8029, KM17_FLAG(Change_BumpTime()), KM17_SAME(BumpTime())},
    {8030, KM17_FLAG(Change_BumpThreshold()), KM17_SAME(BumpThreshold())},
    {8031, KM17_FLAG(Change_BumpFailAfter()), KM17_SAME(BumpFailAfter())},
    {8032, KM17_FLAG(Change_BumpFailCalTime()), KM17_SAME(BumpFailCalTime())},
    {8022, KM17_FLAG(Change_AlarmO2()), KM17_SAME(AlarmO2()), "KN"},
    {20013, KM17_FLAG(Change_AK()), KM17_SAME(AK()), "KR"},
    {8084, KM17_FLAG(Change_JW()), KM17_SAME(JW())},
    {8085, KM17_FLAG(Change_JH()), KM17_SAME(JH())},
    {8086, KM17_FLAG(Change_SE()), KM17_SAME(SE())},
    {5650, KM17_FLAG(Change_Warn(0)), KM17_SAME(Warning(0))},
    {5651, KM17_FLAG(Change_Alarm(0)), KM17_SAME(Alarm(0))},
    {5654, KM17_FLAG(Change_AutoCal(0)), KM17_SAME(AutoCalib(0))},
    {5652, KM17_FLAG(Change_Stel(0)), KM17_SAME(Stel(0))},
    {5653, KM17_FLAG(Change_Twa(0)), KM17_SAME(Twa(0))},
    {5223, KM17_FLAG(Change_Interval()), KM17_SAME(Intervals())},
    {8015, KM17_FLAG(Change_SpecType()), KM17_SAME(SpecType())},
    {8019, KM17_FLAG(Change_AutoZero()), KM17_SAME(AutoZero())},
    {8020, KM17_FLAG(Change_DemandZero()), KM17_SAME(DemandZero())},
    {8057, KM17_FLAG(Change_SpanAllowance()), KM17_SAME(SpanAllowance())},
    {8058, KM17_FLAG(Change_BumpFailBehavior()), KM17_SAME(BumpFailBehavior())},
    {8059, KM17_FLAG(Change_SensorDate()), KM17_SAME(SensorDate())},
    {8062, KM17_FLAG(Change_PasswordProtect()), KM17_SAME(PasswordProtect())},
    {8021, KM17_FLAG(Change_UseUserPassword()), KM17_SAME(UseUserPassword())},
    {8024, KM17_FLAG(Change_UserPassword2()), KM17_SAME(UserPassword2())},
};

#undef KM17_SAME
#undef KM17_FLAG

} // namespace

MasterComparison CompareMaster(const clsInstrument& master, const clsInstrument& working) {
    MasterComparison result;
    if (master.ImportFlag() == 0) return result;
    result.loaded = true;
    for (const Item& item : Items) {
        const bool plain = item.text == 5610 || item.text == 5609;
        if (item.model && working.ModelTyp() != QLatin1String(item.model)) continue;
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
    const QByteArray a = reference.read(LoggerImageSize);
    const QByteArray b = image.read(LoggerImageSize);
    // Records 224 to 254 are not part of the check pattern.
    constexpr int skipFrom = 224 * LoggerRecordSize;
    constexpr int skipTo = 255 * LoggerRecordSize;
    qint64 differing = 0;
    for (int i = 0; i < LoggerImageSize; ++i) {
        if (i >= skipFrom && i < skipTo) continue;
        if (i >= a.size() || i >= b.size() || a.at(i) != b.at(i)) ++differing;
    }
    return differing == 0 ? CheckDataResult::Equal : CheckDataResult::Different;
}
