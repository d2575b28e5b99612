// --initial-state and --final-state: the unit's state read from a file
// into the initialized unit, and taken from it where a run ended.
#ifndef OSTREL_HOST_STATE_FILES_H
#define OSTREL_HOST_STATE_FILES_H

#include "run/session.h"

// --initial-state, when the plan has one: the unit is set to the state and
// run.steps and time go on from its time. A state taken at a point of this
// run's grid goes on along the same points, so that its rows are those of
// one whole run, bit for bit; any other time begins a grid of its own.
bool restoreInitialState(SessionRun& run, double& time);

// --final-state: the unit's state at time, where the run ended, serialized
// to the plan's file.
bool saveFinalState(SessionRun& run, double time);

#endif
