// The read list and the write steps made from the setting rows, against the lists they replaced:
// the same commands in the same slots and order, the same texts and the same flags lowered.
#include "link/sequences.h"
#include "support/odd_record.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <vector>

namespace {

// One write step's frame, paired with the flags it lowered, joined by spaces. The defaulted ==
// lets whole vectors of steps be compared at once.
struct Sent {
    QString text;
    QString lowered; // flags lowered after the step, by property name
    bool operator==(const Sent&) const = default;
};

// Lets GoogleTest print both the frame and the lowered flags when a step differs.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << '"' << s.text.toStdString() << "\" lowers \"" << s.lowered.toStdString() << '"';
}

// Returns the names of properties whose changed flag at index 0 is set. Properties without a
// changed function are skipped. For array properties only the first element is checked.
QStringList raised(const clsInstrument& r) {
    QStringList out;
    for (const PropertyInfo& p : clsInstrument::Properties())
        if (p.changed && p.changed(r, 0)) out << QLatin1String(p.name);
    return out;
}

// Every step in sending order, with all flags raised: what each sends and what it lowers.
std::vector<Sent> walk(clsInstrument r) {
    // The record is taken by value, so lowering flags here leaves the caller's record untouched.
    std::vector<Sent> out;
    // The three lists run in upload order: the steps before, then the alarm-point writes, then the
    // steps after.
    for (const auto* steps : {&WriteStepsBefore(), &AlarmPointWrites(), &WriteStepsAfter()})
        for (const WriteStep& step : *steps) {
            // A step whose trigger is false sends nothing. With all flags raised this leaves
            // exactly the steps the model allows, so AT appears only for KN and AK only for KR.
            if (!step.Trigger(r)) continue;
            // A step's lowered flags are those raised before it minus those raised after it. MP
            // lowers two flags, while BU lowers none and so records an empty string.
            const QStringList before = raised(r);
            const QString text = step.Text(r);
            step.Lower(r);
            QStringList lowered;
            for (const QString& name : before)
                if (!raised(r).contains(name)) lowered << name;
            out.push_back({text, lowered.join(QLatin1Char(' '))});
        }
    return out;
}

} // namespace

// The expected list is the 54-slot read table, with empty strings at the five gaps.
TEST(SettingOrder, ReadListSlotsAsBefore) {
    const QStringList before{"VP,R,", "XZ,R,", "XS,R,", "IN,R,", "HN,R,", "HC,R,", "AP,R,", "AU,R,", "XP,R,",
                             "RC,R,", "SD,R,", "SM,R,", "SC,R,", "AI,R,", "AJ,R,", "",      "XW,R,", "XT,R,",
                             "SZ,R,", "S1,R,", "GJ,R,", "A1,R,", "A2,R,", "AS,R,", "AW,R,", "HA,R,", "VS,R,",
                             "",      "SA,R,", "AT,R,", "PG,R,", "XB,R,", "AB,R,", "PN,R,", "PM,R,", "BS,R,",
                             "PS,R,", "UJ,R,", "",      "SJ,R,", "SG,R,", "MP,R,", "BJ,R,", "BK,R,", "BL,R,",
                             "",      "BU,R,", "BV,R,", "AK,R,", "JW,R,", "JH,R,", "SE,R,", "RA,R,", ""};
    // The size is checked first, so the loop below cannot index past either list.
    ASSERT_EQ(before.size(), ReadListSize);
    for (int i = 0; i < ReadListSize; ++i)
        EXPECT_EQ(ReadList()[std::size_t(i)], before[i]) << "slot " << i;
}

// The three models share most frames. They differ in the GJ descriptor, in the extra AT or AK
// step, and in A1, A2 and SA, which carry a decimal for KN. AS and AW carry the no-value marker
// for KM and KN but numbers for KR.
TEST(SettingOrder, WriteStepsAsBefore) {
    const std::vector<std::pair<QString, std::vector<Sent>>> before{
        {"KM",
         {
             {"BS,W,SPEC-12345", "SpecNo"},
             {"XZ,W,U               ", "UserID"},
             {"XS,W,ST 9            ", "StationID"},
             {"IN,W,SN-0001             ", "SerialNo"},
             {"HN,W,DUMMY7              ", "DummySerial"},
             {"GJ,W,CH4   100    1%LEL", "GasEnabled"},
             {"AP,W,3", "AlarmMode"},
             {"AU,W,-2", "AlarmMode2"},
             {"SD,W,1", "DispCalLimit"},
             {"SC,W,FFFF", "CalLimit"},
             {"SM,W,12", "CalCheck"},
             {"XB,W,10", "Confirmation"},
             {"XW,W,1", "LogOverWrite"},
             {"XT,W,012C", "LcdBackLight"},
             {"AI,W,AB", "AIdata"},
             {"AJ,W,FD", "AJdata"},
             {"AB,W,7FF", "ABdata"},
             {"BV,W,2", "BumpFunction"},
             {"BJ,W,3", "DispBumpLimit"},
             {"BK,W,0011", "BumpLimit"},
             {"BL,W,2", "BumpCheck"},
             {"BU,W,3C,2C,5A,1", ""},
             {"JW,W,11", "JW"},
             {"JH,W,2405061230", "JH"},
             {"SE,W,C8", "SE"},
             {"A1,W,   10", "Warning"},
             {"A2,W,   50", "Alarm"},
             {"SA,W,   50", "AutoCalib"},
             {"AS,W,*****", "Stel"},
             {"AW,W,*****", "Twa"},
             {"XP,W,0258", "Intervals"},
             {"UJ,W,2", "SpecType"},
             {"SJ,W,7", "AutoZero"},
             {"SG,W,1", "DemandZero"},
             {"PN,W,12", "SpanAllowance"},
             {"PM,W,15", "BumpFailBehavior"},
             {"PS,W,240102", "SensorDate"},
             {"PG,W,11,1234", "PasswordProtect"},
             {"MP,W,1,1234", "UseUserPassword UserPassword2"},
         }},
        {"KN",
         {
             {"BS,W,SPEC-12345", "SpecNo"},
             {"XZ,W,U               ", "UserID"},
             {"XS,W,ST 9            ", "StationID"},
             {"IN,W,SN-0001             ", "SerialNo"},
             {"HN,W,DUMMY7              ", "DummySerial"},
             {"GJ,W,O2   40.0  0.1vol%", "GasEnabled"},
             {"AP,W,3", "AlarmMode"},
             {"AU,W,-2", "AlarmMode2"},
             {"SD,W,1", "DispCalLimit"},
             {"SC,W,FFFF", "CalLimit"},
             {"SM,W,12", "CalCheck"},
             {"XB,W,10", "Confirmation"},
             {"XW,W,1", "LogOverWrite"},
             {"XT,W,012C", "LcdBackLight"},
             {"AI,W,AB", "AIdata"},
             {"AJ,W,FD", "AJdata"},
             {"AB,W,7FF", "ABdata"},
             {"BV,W,2", "BumpFunction"},
             {"BJ,W,3", "DispBumpLimit"},
             {"BK,W,0011", "BumpLimit"},
             {"BL,W,2", "BumpCheck"},
             {"BU,W,3C,2C,5A,1", ""},
             {"AT,W,2", "AlarmO2"},
             {"JW,W,11", "JW"},
             {"JH,W,2405061230", "JH"},
             {"SE,W,C8", "SE"},
             {"A1,W, 19.5", "Warning"},
             {"A2,W, 18.0", "Alarm"},
             {"SA,W, 12.5", "AutoCalib"},
             {"AS,W,*****", "Stel"},
             {"AW,W,*****", "Twa"},
             {"XP,W,0258", "Intervals"},
             {"UJ,W,2", "SpecType"},
             {"SJ,W,7", "AutoZero"},
             {"SG,W,1", "DemandZero"},
             {"PN,W,12", "SpanAllowance"},
             {"PM,W,15", "BumpFailBehavior"},
             {"PS,W,240102", "SensorDate"},
             {"PG,W,11,1234", "PasswordProtect"},
             {"MP,W,1,1234", "UseUserPassword UserPassword2"},
         }},
        {"KR",
         {
             {"BS,W,SPEC-12345", "SpecNo"},
             {"XZ,W,U               ", "UserID"},
             {"XS,W,ST 9            ", "StationID"},
             {"IN,W,SN-0001             ", "SerialNo"},
             {"HN,W,DUMMY7              ", "DummySerial"},
             {"GJ,W,CO    500    1ppm ", "GasEnabled"},
             {"AP,W,3", "AlarmMode"},
             {"AU,W,-2", "AlarmMode2"},
             {"SD,W,1", "DispCalLimit"},
             {"SC,W,FFFF", "CalLimit"},
             {"SM,W,12", "CalCheck"},
             {"XB,W,10", "Confirmation"},
             {"XW,W,1", "LogOverWrite"},
             {"XT,W,012C", "LcdBackLight"},
             {"AI,W,AB", "AIdata"},
             {"AJ,W,FD", "AJdata"},
             {"AB,W,7FF", "ABdata"},
             {"BV,W,2", "BumpFunction"},
             {"BJ,W,3", "DispBumpLimit"},
             {"BK,W,0011", "BumpLimit"},
             {"BL,W,2", "BumpCheck"},
             {"BU,W,3C,2C,5A,1", ""},
             {"AK,W,1", "AK"},
             {"JW,W,11", "JW"},
             {"JH,W,2405061230", "JH"},
             {"SE,W,C8", "SE"},
             {"A1,W,   10", "Warning"},
             {"A2,W,   50", "Alarm"},
             {"SA,W,   50", "AutoCalib"},
             {"AS,W,   15", "Stel"},
             {"AW,W,   12", "Twa"},
             {"XP,W,0258", "Intervals"},
             {"UJ,W,2", "SpecType"},
             {"SJ,W,7", "AutoZero"},
             {"SG,W,1", "DemandZero"},
             {"PN,W,12", "SpanAllowance"},
             {"PM,W,15", "BumpFailBehavior"},
             {"PS,W,240102", "SensorDate"},
             {"PG,W,11,1234", "PasswordProtect"},
             {"MP,W,1,1234", "UseUserPassword UserPassword2"},
         }},
    };
    // Each model's record is walked with all flags raised. The model name is added to the failure
    // message to show which list differed.
    for (const auto& [model, sent] : before)
        EXPECT_EQ(walk(OddRecord(model)), sent) << model.toStdString();
}
