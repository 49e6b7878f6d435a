// A record with every written setting raised and awkward values: negative, beyond two hex digits,
// ten and above where decimal and hexadecimal differ, texts longer than their fields.
#pragma once

#include "model/instrument.h"

// Every value below is fixed; only the gas, its scale and its levels depend on the model.
inline clsInstrument OddRecord(const QString& model) {
    clsInstrument r;
    r.setModelTyp(model);
    r.setSpecNo("SPEC-1234567");
    r.setUserID("U");
    r.setStationID("ST 9");
    r.setSerialNo("SN-0001");
    r.setDummySerial("DUMMY7");
    // KN gets oxygen, KR a toxic gas, and any other model CH4.
    const bool oxygen = model == "KN";
    const bool toxic = model == "KR";
    r.setGasName(0, oxygen ? "O2" : toxic ? "CO" : "CH4");
    r.setGasEnabled(0, true);
    r.setGasFullScale(0, oxygen ? 40 : toxic ? 500 : 100);
    // Oxygen is the one gas with a step of 0.1 and one decimal place.
    r.setGasDesit(0, oxygen ? 0.1f : 1);
    r.setGasPoint(0, oxygen ? 1 : 0);
    r.setGasUnit(0, oxygen ? "vol%" : toxic ? "ppm" : "%LEL");
    r.setAlarmMode(3);
    // A negative setting, as are CalLimit and AJdata below.
    r.setAlarmMode2(-2);
    r.setDispCalLimit(5);
    r.setCalLimit(-1);
    r.setCalCheck(12);
    r.setConfirmation(10);
    r.setLogOverWrite(1);
    r.setLcdBackLight(300);
    // 0x1AB and 0x7FF each need three hex digits.
    r.setAIdata(0x1AB);
    r.setAJdata(-3);
    r.setABdata(0x7FF);
    r.setBumpFunction(2);
    r.setDispBumpLimit(3);
    r.setBumpLimit(17);
    r.setBumpCheck(2);
    r.setBumpTime(60);
    r.setBumpThreshold(300);
    r.setBumpFailCalTime(90);
    r.setBumpFailAfter(1);
    r.setAlarmO2(2);
    r.setAK(1);
    r.setJW(11);
    r.setJH("2405061230XY");
    r.setSE(200);
    r.setRA(5);
    r.setautoBackLight(3);
    r.setWarning(0, oxygen ? 19.5f : 10);
    r.setAlarm(0, oxygen ? 18 : 50);
    // Non-toxic models get -101 for STEL and TWA, the value the simulator's range messages call no
    // value.
    r.setStel(0, toxic ? 15 : -101);
    r.setTwa(0, toxic ? 12 : -101);
    r.setAutoCalib(0, oxygen ? 12.5f : 50);
    r.setIntervals(600);
    r.setSpecType("2");
    r.setAutoZero(7);
    r.setDemandZero(1);
    r.setSpanAllowance(12);
    r.setBumpFailBehavior(15);
    r.setSensorDate("240102");
    r.setPasswordProtect(11);
    r.setUseUserPassword(1);
    r.setUserPassword2("1234");
    // Raises the change flags, then the dummy serial's own flag as well.
    r.SetChangeFlags(true, true);
    r.setChange_DummySerial(true);
    return r;
}
