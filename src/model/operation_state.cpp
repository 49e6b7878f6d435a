// Process-wide operation state; everything runs on the UI thread, so a plain value suffices.
#include "model/operation_state.h"

namespace {
qint16 current = OpState::Idle;
}

qint16 OperationState() {
    return current;
}

void SetOperationState(qint16 state) {
    current = state;
}
