// The one way in for tests that must see or set what the link keeps to itself: its exchange
// engine (retry counter, receive buffer, link mode, the parse step).
#pragma once

#include "link/ktif.h"

struct LinkProbe {
    static ExchangeEngine& Engine(uclKtif& link) { return *link.engine_; }
};
