#pragma once
// Components on the clipboard: their binary component stream under a format of the program's
// own, so that tasks and other objects copied in one window can be pasted in another. Reading
// checks every class the stream names against the caller's list before anything is made.

#include "platform/classes/component.h"

#include <QString>
#include <functional>
#include <memory>

/// The clipboard format of a component stream.
QString ComponentClipboardFormat();
/// The clipboard holds a component stream.
bool ClipboardHasComponent();
/// Puts the component (with what it owns) on the clipboard.
void CopyComponentToClipboard(TComponent *component);
/// The component on the clipboard, read into a new instance without an owner; null when the
/// clipboard holds none. A class that accept refuses, or a damaged stream, raises and makes
/// nothing.
std::unique_ptr<TComponent> ReadClipboardComponent(const std::function<bool(TClass cls)> &accept);
