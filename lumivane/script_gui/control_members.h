#pragma once
// Script members of windowed controls and forms: any component that is also a widget.

#include "lumivane/script/script_object.h"

#include <memory>

class QWidget;
class TComponent;

/// The script object of a component that is a widget: "handle", "show", "hide", "focused",
/// "canfocus", "setfocus"; a form also "close" and "release", which end the script run with the
/// silent abort. Other names go to the context's CallMember.
std::unique_ptr<TScriptObject> MakeControlScriptObject(TComponent *component, QWidget *widget);

/// True when the widget is a form: a window of its own, or of a form class docked elsewhere.
bool IsScriptForm(const TComponent *component, const QWidget *widget);
