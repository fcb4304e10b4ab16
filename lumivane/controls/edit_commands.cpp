/*
 * Answers edit command queries for any widget by looking up IEditCommands on it at run time.
 */
#include "lumivane/controls/edit_commands.h"

#include <QWidget>

// QWidget and IEditCommands are unrelated classes, so this is a cross cast that checks the
// object's real type; it needs QWidget complete, hence the include. A null control gives null.
IEditCommands *EditCommandsOf(QWidget *control)
{
    return dynamic_cast<IEditCommands *>(control);
}

namespace {

// Calls the given interface method virtually; the && stops before the call when there is no
// interface.
template <typename Op>
bool Probe(QWidget *control, Op op)
{
    IEditCommands *commands = EditCommandsOf(control);
    return commands && (commands->*op)();
}

} // namespace

bool ControlSpellCheck(QWidget *control)
{
    return Probe(control, &IEditCommands::SpellCheck);
}

bool ControlCanCut(QWidget *control)
{
    return Probe(control, &IEditCommands::CanCut);
}

bool ControlCanCopy(QWidget *control)
{
    return Probe(control, &IEditCommands::CanCopy);
}

bool ControlCanPaste(QWidget *control)
{
    return Probe(control, &IEditCommands::CanPaste);
}

bool ControlDeselect(QWidget *control)
{
    return Probe(control, &IEditCommands::Deselect);
}

bool ControlCanSpellCheck(QWidget *control)
{
    return Probe(control, &IEditCommands::CanSpellCheck);
}

bool ControlCanDeselect(QWidget *control)
{
    return Probe(control, &IEditCommands::CanDeselect);
}

bool ControlCanSelectAll(QWidget *control)
{
    return Probe(control, &IEditCommands::CanSelectAll);
}
