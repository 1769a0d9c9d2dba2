#pragma once

#include "RepeatedEventLog.h"

// haldune's log of what peers can repeat at will (connections closed,
// associations refused, aborted or ended, the toolkit's complaints): once
// per episode with a count and the peers instead of a line each time. The
// listener ticks it and flushes it when the receiver stops.
RepeatedEventLog &ReceiverEvents();
