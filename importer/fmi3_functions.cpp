/*
 * Fills the FMI 3.0 table by expanding the function list into one symbol lookup per entry,
 * collecting the names not found.
 */
#include "fmi3_functions.h"

#include "library_loader.h"

namespace {

template <class Function>
void resolve(void* library, Function*& slot, const char* name, std::string& missing) {
  slot = reinterpret_cast<Function*>(findSymbol(library, name));
  if (slot == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(name);
}

}  // namespace

std::string lookUpFmi3Functions(void* library, Fmi3Functions& functions) {
  std::string missing;
// The name is built by the preprocessor: DoStep gives "fmi3DoStep".
#define OSTREL_FMI3_RESOLVE(name, member) resolve(library, functions.member, "fmi3" #name, missing);
  OSTREL_FMI3_FUNCTIONS(OSTREL_FMI3_RESOLVE)
#undef OSTREL_FMI3_RESOLVE
  return missing;
}
