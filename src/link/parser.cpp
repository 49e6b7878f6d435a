#include "link/parser.h"

// Placeholder until the catalogue lands: every reply is refused.
bool ParseResponse(QString&, ParseContext&, ParserHost&) { return false; }
