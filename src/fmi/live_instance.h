// The live instance as model code may see it, read-only. The co-simulation
// layer keeps it; the path services read its fields through this alone.
#ifndef OSTREL_LIVE_INSTANCE_H
#define OSTREL_LIVE_INSTANCE_H

#include "fmi/fmu_instance.h"

// The most recently created instance while it is live, else null.
const FmuInstance* liveInstanceRecord();

#endif
