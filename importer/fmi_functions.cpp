/*
 * Fills the FMI 2.0 table by expanding the function list into one symbol lookup per entry,
 * collecting the names not found.
 */
#include "fmi_functions.h"

#include "library_loader.h"

namespace {

// Function is deduced from the slot, which gives the cast its type.
template <class Function>
void resolve(void* library, Function*& slot, const char* name, std::string& missing) {
  slot = reinterpret_cast<Function*>(findSymbol(library, name));
  if (slot == nullptr) missing += (missing.empty() ? "" : ", ") + std::string(name);
}

}  // namespace

std::string lookUpFunctions(void* library, FmiFunctions& functions) {
  std::string missing;
#define OSTREL_FMI2_RESOLVE(name, member) resolve(library, functions.member, "fmi2" #name, missing);
  OSTREL_FMI2_FUNCTIONS(OSTREL_FMI2_RESOLVE)
#undef OSTREL_FMI2_RESOLVE
  return missing;
}
