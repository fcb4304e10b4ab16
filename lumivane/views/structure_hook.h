#pragma once
// The slot through which the data tree's menu opens the folder structure dialog, which lives in
// the designer above the views; the program fills it at start-up.

#include <functional>

class TDatabus;

/// Shows the folder structure dialog over a bus; true on OK.
extern std::function<bool(TDatabus *bus)> ShowBusStructureHook;
