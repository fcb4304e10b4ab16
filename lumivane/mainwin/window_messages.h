#pragma once
// The private window messages live in the foundation, where the controls can post them too;
// this header keeps the main window's includes of them working.

#include "lumivane/foundation/window_messages.h"
