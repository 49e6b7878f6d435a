// What the session's operation files share; front ends include session.h only.
#pragma once

#include "session/session.h"

#include "link/ktif.h"
#include "model/instrument.h"

#include <optional>

namespace session {

// Operations bind their own record to the link; the owner's binding comes back afterwards.
class KeepBinding {
public:
    explicit KeepBinding(uclKtif& link)
        : link_(link)
        , bound_(link.Instrument()) {}
    ~KeepBinding() { link_.setInstrument(bound_); }

private:
    uclKtif& link_;
    clsInstrument* bound_;
};

void CopyHistory(const clsInstrument& from, clsInstrument& to);

template <typename Op> Outcome Session::Recorded(FleetOperation kind, Op op) {
    // A link that is plainly down would fail the operation the same way: it is not sent.
    if (const Outcome identified = Identify(); !identified.Ok()) return identified;
    std::optional<clsInstrument> before;
    if (lastReadValid_) before = lastRead_;
    std::optional<clsInstrument> named = identity_;
    const Outcome outcome = op();
    // What the operation read about the instrument since (a span's calibration record); a
    // power-off forgets the instrument, and the copy taken before names it.
    if (identity_) named = identity_;
    // The instrument read before stands for the one operated on while no other was read since.
    Record(kind, outcome, before ? &*before : nullptr, named ? &*named : nullptr);
    return outcome;
}

} // namespace session
