// The calibration certificate: one page that an auditor files for each zero or span, made from
// what the fleet records keep of it, so a past calibration gives the same page as a fresh one.
#pragma once

#include "fleet/fleet_event.h"

#include <QLocale>
#include <QPageSize>
#include <QString>
#include <QStringList>

// A4, or Letter where the locale measures in US units.
QPageSize CertificatePageSize(const QLocale& locale);

// The page's lines as label and value, in order (a section heading has an empty value); the
// texts are the table's in the active language. The event must be a zero or span with its
// calibration details.
QList<QPair<QString, QString>> CertificateLines(const FleetEvent& event);

// Writes the certificate of the event to path (replaced whole). False with error set.
bool WriteCertificate(const FleetEvent& event, const QString& path, QString* error,
                      const QLocale& locale = QLocale());
