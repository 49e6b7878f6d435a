/*
 * Sets TZ to the system zone file unless the environment already sets it.
 */
#include "model/local_zone.h"

#include <QByteArray>

void ReadLocalZoneOnce() {
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
}
