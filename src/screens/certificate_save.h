// Asks where to save the certificate of a zero or span and writes it; shared by the calibration
// screen and the Fleet window so both save alike.
#pragma once

#include "fleet/fleet_event.h"

#include <QString>

// The path written, or empty when the user cancelled or the file could not be written (the
// user was told why).
QString SaveCertificateAs(const FleetEvent& event, const QString& folder);
