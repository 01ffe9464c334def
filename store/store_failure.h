// Why a store failed, as both platforms' halves of the store note it where
// it fails and hand it back with the outcome: one rule for both.
#pragma once

#include "store/store.h"

// A new store begins: no reason noted yet.
void store_failure_reset();

// Notes why the store failed, unless a step before already said why, and
// gives outcome.
StoreOutcome store_failed(StoreOutcome outcome, StoreTrouble why, int error = 0);

// The store's result: outcome with the reason noted (kOther where a
// failing path noted none, which is no less a failure).
StoreResult store_result(StoreOutcome outcome);
