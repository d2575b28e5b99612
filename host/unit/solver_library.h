// SUNDIALS' CVODE, loaded only by the runs that integrate with it, so that
// every other run starts without mapping and relocating it.
#ifndef OSTREL_HOST_SOLVER_LIBRARY_H
#define OSTREL_HOST_SOLVER_LIBRARY_H

#include <string>

// Loads the library and finds every function the host calls in it, once.
// Returns false with a one-line error when it cannot. A call of a CVODE
// function before it loads the library too, and ends the host with that
// error when the library is not there.
bool loadSolverLibrary(std::string& error);

#endif
