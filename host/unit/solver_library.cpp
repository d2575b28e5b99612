/*
 * Defines the CVODE, vector, matrix and linear solver functions that the host calls as thin
 * forwarders to a library opened with dlopen. One table of rows is expanded three times: into the
 * names to look up, the indices of their pointers, and the forwarders themselves. The first call
 * of a forwarder or of loadSolverLibrary fills one Solver shared by the whole process, and later
 * calls only read it. They differ on failure: loadSolverLibrary hands the error back, while a
 * forwarder prints it and ends the process.
 */
#include "unit/solver_library.h"

#include <cvode/cvode.h>
#include <cvode/cvode_ls.h>
#include <dlfcn.h>
#include <nvector/nvector_serial.h>
#include <sundials/sundials_context.h>
#include <sunlinsol/sunlinsol_dense.h>
#include <sunmatrix/sunmatrix_dense.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "host_config.h"

// The host is not linked with CVODE: it links a forwarder of each function
// it calls, of the header's own declaration, which calls the function of
// that name in the library loaded at the first need. Name, result,
// parameters and arguments; a function the host starts to call needs its
// row here.
#define OSTREL_SOLVER_FUNCTIONS(X)                                                             \
  X(SUNContext_Create, int, (void* comm, SUNContext* context), (comm, context))                \
  X(SUNContext_Free, int, (SUNContext * context), (context))                                   \
  X(N_VNew_Serial, N_Vector, (sunindextype length, SUNContext context), (length, context))     \
  X(N_VDestroy, void, (N_Vector v), (v))                                                       \
  X(N_VConst, void, (realtype c, N_Vector z), (c, z))                                          \
  X(N_VGetArrayPointer, realtype*, (N_Vector v), (v))                                          \
  X(SUNDenseMatrix, SUNMatrix, (sunindextype rows, sunindextype columns, SUNContext context),  \
    (rows, columns, context))                                                                  \
  X(SUNMatDestroy, void, (SUNMatrix a), (a))                                                   \
  X(SUNLinSol_Dense, SUNLinearSolver, (N_Vector y, SUNMatrix a, SUNContext context),           \
    (y, a, context))                                                                           \
  X(SUNLinSolFree, int, (SUNLinearSolver s), (s))                                              \
  X(CVodeCreate, void*, (int method, SUNContext context), (method, context))                   \
  X(CVodeFree, void, (void** memory), (memory))                                                \
  X(CVodeInit, int, (void* memory, CVRhsFn f, realtype t0, N_Vector y0), (memory, f, t0, y0))  \
  X(CVodeReInit, int, (void* memory, realtype t0, N_Vector y0), (memory, t0, y0))              \
  X(CVodeSVtolerances, int, (void* memory, realtype relative, N_Vector absolute),              \
    (memory, relative, absolute))                                                              \
  X(CVodeSetUserData, int, (void* memory, void* data), (memory, data))                         \
  X(CVodeSetErrHandlerFn, int, (void* memory, CVErrHandlerFn handler, void* data),             \
    (memory, handler, data))                                                                   \
  X(CVodeSetLinearSolver, int, (void* memory, SUNLinearSolver s, SUNMatrix a), (memory, s, a)) \
  X(CVodeSetJacFn, int, (void* memory, CVLsJacFn jacobian), (memory, jacobian))                \
  X(CVodeSetMaxNumSteps, int, (void* memory, long int steps), (memory, steps))                 \
  X(CVodeSetMaxStep, int, (void* memory, realtype step), (memory, step))                       \
  X(CVodeSetInitStep, int, (void* memory, realtype step), (memory, step))                      \
  X(CVodeSetStopTime, int, (void* memory, realtype stop), (memory, stop))                      \
  X(CVodeRootInit, int, (void* memory, int count, CVRootFn g), (memory, count, g))             \
  X(CVodeSetRootDirection, int, (void* memory, int* directions), (memory, directions))         \
  X(CVodeSetNoInactiveRootWarn, int, (void* memory), (memory))                                 \
  X(CVode, int, (void* memory, realtype out, N_Vector y, realtype* reached, int task),         \
    (memory, out, y, reached, task))                                                           \
  X(CVodeGetDky, int, (void* memory, realtype t, int k, N_Vector dky), (memory, t, k, dky))    \
  X(CVodeGetRootInfo, int, (void* memory, int* found), (memory, found))                        \
  X(CVodeGetCurrentTime, int, (void* memory, realtype* t), (memory, t))                        \
  X(CVodeGetLastStep, int, (void* memory, realtype* step), (memory, step))                     \
  X(CVodeGetNumSteps, int, (void* memory, long int* steps), (memory, steps))                   \
  X(CVodeGetNumRhsEvals, int, (void* memory, long int* evaluations), (memory, evaluations))    \
  X(CVodeGetNumLinRhsEvals, int, (void* memory, long int* evaluations), (memory, evaluations)) \
  X(CVodeGetNumJacEvals, int, (void* memory, long int* evaluations), (memory, evaluations))    \
  X(CVodeGetNumGEvals, int, (void* memory, long int* evaluations), (memory, evaluations))

namespace {

// Both this array and FunctionIndex below are expanded from the same rows in the same order, so
// entry i here is the name of enumerator i there. Reordering rows is harmless; filling either list
// by hand would break the match.
#define OSTREL_SOLVER_NAME(name, result, parameters, arguments) #name,
constexpr const char* functionNames[] = {OSTREL_SOLVER_FUNCTIONS(OSTREL_SOLVER_NAME)};
#undef OSTREL_SOLVER_NAME
constexpr std::size_t functionCount = sizeof functionNames / sizeof functionNames[0];

// The outcome of the single load attempt. After a failure some of the pointers may already be set,
// so loaded has to be tested before functions is used, and error says why it is false.
struct Solver {
  std::once_flag once;
  bool loaded = false;
  std::string error;
  // Addresses in the order of functionNames, untyped until function() casts them.
  void* functions[functionCount] = {};
};

// Never unloaded: the host ends with the library still in use.
Solver& solver() {
  static Solver s;
  // Threads that arrive during the first load wait here, so none sees a half-filled table. A
  // failed load returns normally and so counts as done: it is not tried again, and later callers
  // get the same error.
  std::call_once(s.once, [] {
    // RTLD_NOW resolves the library's own undefined functions here, so a broken dependency shows
    // as a load error and not in the middle of an integration. RTLD_LOCAL keeps its symbols from
    // serving libraries loaded later.
    void* handle = dlopen(hostSolverLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      // Reading dlerror also clears it, so the text is fetched once and kept.
      const char* reason = dlerror();
      s.error =
          std::string("cannot load CVODE: ") + (reason != nullptr ? reason : hostSolverLibrary);
      return;
    }
    for (std::size_t i = 0; i < functionCount; ++i) {
      s.functions[i] = dlsym(handle, functionNames[i]);
      // The first absent name ends the search, so the error names one function even when several
      // are absent.
      if (s.functions[i] == nullptr) {
        s.error = std::string(hostSolverLibrary) + " does not export " + functionNames[i];
        return;
      }
    }
    s.loaded = true;
  });
  return s;
}

// Gives the pointer at index as the type the caller names, loading the library if nothing has yet.
// The cast is unchecked, so Function must be the type of the function in that row.
template <typename Function>
Function function(std::size_t index) {
  Solver& s = solver();
  if (!s.loaded) {
    std::fprintf(stderr, "ostrel-host: %s\n", s.error.c_str());
    // std::_Exit runs no static destructors or atexit handlers.
    std::_Exit(1);
  }
  return reinterpret_cast<Function>(s.functions[index]);
}

// The suffix keeps the enumerators apart from the functions of the same names, which the headers
// have declared.
#define OSTREL_SOLVER_INDEX(name, result, parameters, arguments) name##Index,
enum FunctionIndex : std::size_t { OSTREL_SOLVER_FUNCTIONS(OSTREL_SOLVER_INDEX) };
#undef OSTREL_SOLVER_INDEX

}  // namespace

// For the row of CVodeFree this gives a void CVodeFree(void** memory) whose body calls
// function<decltype(&CVodeFree)>(CVodeFreeIndex)(memory). Returning a void expression is allowed
// in a void function, so one macro serves all rows. The pointer type comes from the header's
// declaration, and a row whose parameters disagree with it does not compile.
#define OSTREL_SOLVER_FORWARD(name, result, parameters, arguments) \
  extern "C" result name parameters { return function<decltype(&name)>(name##Index) arguments; }
OSTREL_SOLVER_FUNCTIONS(OSTREL_SOLVER_FORWARD)
#undef OSTREL_SOLVER_FORWARD

bool loadSolverLibrary(std::string& error) {
  // Leaves error untouched on success.
  const Solver& s = solver();
  if (!s.loaded) error = s.error;
  return s.loaded;
}
