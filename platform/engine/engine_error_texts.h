#pragma once
// The engine's own short texts for its error codes, as the engine reports a failure of that
// kind without a driver's message.

#include <QString>

/// The text of an engine error code (at most 127 characters); false, with text left empty,
/// for a code the engine does not know.
bool EngineCodeText(int code, QString &text);
