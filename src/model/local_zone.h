// The local time zone, read once per process.
#pragma once

// Unless TZ is set, the C library reads the zone file again for every local-time conversion; the
// fleet lists convert tens of thousands of dates. Names the system's own zone file in TZ when it
// is not set, so it is read once. Programs call it first thing in main.
void ReadLocalZoneOnce();
