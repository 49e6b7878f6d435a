// Rewrites a file whole so that a crash or a full disk never leaves it empty or cut short.
#pragma once

#include <QByteArray>
#include <QString>

// Writes the bytes to a temporary file beside the target and renames it over the target. False,
// with the target as it was, when any part fails or the target is not a regular file; error then
// holds "PATH: reason".
bool ReplaceFileContents(const QString& path, const QByteArray& bytes, QString* error = nullptr);
