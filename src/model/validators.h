// Character rules for identity texts and station or gas names, shared by the main window's
// settings grid and the factory settings dialog so both accept exactly the same input.
#pragma once

#include <QChar>
#include <QString>

// Backspace, digits, letters A-Z and a-z, blank, '*' and '-'.
bool IsIdentityChar(QChar c);
// Backspace, blank, '-', '_', '/', '>', '<', digits, letters A-Z and a-z.
bool IsNameChar(QChar c);
// Every character is a blank, '-', '_', '/', '>', '<', a digit or a letter A-Z/a-z; empty is true.
bool IsNameText(const QString& text);
