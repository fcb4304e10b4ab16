#pragma once
// The named script objects that run SQL on the engine's databases.

/// Installs the maker of "sqlscript" (a TSQLScript of its own for each script context) into the
/// script environment; a maker installed before keeps answering the other names.
void InstallDataServiceObjects();
