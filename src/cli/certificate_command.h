// km17ctl certificate: the certificate of a recorded zero or span, from the fleet records alone.
#pragma once

#include "fleet/fleet_event.h"

#include <QStringList>
#include <optional>

namespace cli {

// Runs the command line when its command is certificate; nothing for any other.
std::optional<int> RunCertificateCommand(const QStringList& arguments);

// Whether the command line makes a certificate: km17ctl then needs Qt's painting, which it runs
// on the offscreen platform so that it stays headless.
bool MakesCertificate(const QStringList& arguments);

// Writes the certificate; throws Failure(ExitFile) when it cannot.
void WriteCertificateFile(const FleetEvent& event, const QString& path);

// Throws Failure(ExitFile) unless path can take a new file (checked before any work).
void RequireCertificatePath(const QString& path);

} // namespace cli
