#pragma once
// The task kinds of the program, with the task context of the script language.

#include "lumivane/tasks/script_tasks.h"

/// Installs the task context of the script language for every task made afterwards and
/// registers the task classes for streaming.
void RegisterTaskClasses();
