#pragma once
// The edit command interface. The main window's Edit menu and its spelling command ask the
// focused view through it whether a command is possible; Deselect and SpellCheck are carried
// out through it. A control takes part by deriving from IEditCommands besides its widget
// class; the probes find the interface on any widget and answer false for a widget (or null)
// without it. Cut, Copy, Paste and Select All themselves reach the control as its own
// clipboard shortcuts and Ctrl+A.

class QWidget;

class IEditCommands {
public:
    /// The interface identity the program's interface tables know it by.
    static constexpr const char *IID = "{90D56CD6-4CBA-4B4D-974E-EA7D6202BF3F}";

    virtual ~IEditCommands() = default;
    /// Runs the spell check of the control's current text; true when a check was run.
    virtual bool SpellCheck() = 0;
    virtual bool CanCut() = 0;
    virtual bool CanCopy() = 0;
    virtual bool CanPaste() = 0;
    /// Drops the current selection; true when there was one to drop.
    virtual bool Deselect() = 0;
    virtual bool CanSpellCheck() = 0;
    virtual bool CanDeselect() = 0;
    virtual bool CanSelectAll() = 0;
};

/// The interface of the control, or null (no control, or one without it).
IEditCommands *EditCommandsOf(QWidget *control);

bool ControlSpellCheck(QWidget *control);
bool ControlCanCut(QWidget *control);
bool ControlCanCopy(QWidget *control);
bool ControlCanPaste(QWidget *control);
bool ControlDeselect(QWidget *control);
bool ControlCanSpellCheck(QWidget *control);
bool ControlCanDeselect(QWidget *control);
bool ControlCanSelectAll(QWidget *control);
