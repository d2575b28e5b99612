#include "fmi/variable_access.h"

void integerApplyHook() { static_cast<void>(currentInstance); }
