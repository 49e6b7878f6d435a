// Rewrites a file whole so that a crash or a full disk never leaves it empty or cut short.
#pragma once

#include <QByteArray>
#include <QString>

// Writes the bytes to a temporary file beside the target and renames it over the target. False,
// with the target as it was, when any part fails. QSaveFile alone is not enough: its buffered
// writes report a short write on a full disk as success and commit the cut file.
bool ReplaceFileContents(const QString& path, const QByteArray& bytes);
