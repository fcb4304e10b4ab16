/*
 * Defines the one shared SubAppEditHook object, empty until assigned.
 */
#include "lumivane/views/sub_app_hooks.h"

TSubAppEditProc SubAppEditHook;
