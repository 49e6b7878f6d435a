// What a user who may not open a serial device needs to hear: which group the device belongs to.
#pragma once

#include <QString>

// The group that owns the device ("dialout" for a typical USB serial device). Empty when the
// device cannot be looked at or belongs to root's group, which no user should be told to join.
QString DeviceGroup(const QString& device);
