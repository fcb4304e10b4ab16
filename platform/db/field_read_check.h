#pragma once
// A check that runs before a field's value is read from a data set's record. The drivers here
// hold every value in the record buffer and never fail to read one; an engine that reads
// values on demand reports a failed read by raising from this check, and tests stand in for
// such an engine with it. Without a check (the default) reading costs nothing extra.

#include <functional>

class TField;

using TFieldReadCheck = std::function<void(const TField *field)>;

/// Installs the check for every data set of the program (an empty one removes it); returns the
/// check it replaces.
TFieldReadCheck SetFieldReadCheck(TFieldReadCheck check);
