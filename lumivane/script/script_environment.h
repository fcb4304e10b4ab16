#pragma once
// What the script language needs from the program around it beyond the message service: the
// colour dialog, downloads, printing and the service objects that later parts of the program
// provide. They bind
// these at start-up; tests replace them. Left empty, "setcolor" answers false and the string
// list members "download" and "print" raise a script error saying they are not available.

#include <QString>
#include <functional>

#include <memory>

class TComponent;
class TGlue;
class TScriptObject;
class TStrings;

/// The windowed side of the language: controls and forms, the active window, the file dialogs
/// and the bell. The program installs it from the script's widget library (InstallScriptGui);
/// without it, components that are widgets are plain components, there is no active window
/// or control, "beep" is silent and the file dialogs answer false.
class TScriptGui {
public:
    virtual ~TScriptGui() = default;
    /// The script object of a component that is a control or a form; nullptr for others.
    virtual std::unique_ptr<TScriptObject> ControlObject(TComponent *component) = 0;
    /// The active window, when it is a component; nullptr otherwise.
    virtual TComponent *ActiveForm() = 0;
    /// The control with the focus, when it is a component; nullptr otherwise.
    virtual TComponent *ActiveControl() = 0;
    /// The active window's handle; 0 without one.
    virtual quint32 ActiveWindowHandle() = 0;
    virtual bool ActiveWindowMinimized() = 0;
    /// Minimizes the active window, or shows it normally again.
    virtual void ShowActiveWindow(bool minimized) = 0;
    virtual void Beep() = 0;
    /// Asks for a file to open (`save` false) or to save; empty when cancelled.
    virtual QString ChooseFile(bool save, const QString &title, const QString &start,
                               const QString &filter) = 0;
};

struct TScriptEnvironment {
    /// Colour dialog on the object's colour property; true when confirmed.
    std::function<bool(TScriptObject *object)> EditColor;
    /// Replaces the lines by the text fetched from the address (with a progress window when
    /// visible); true when done.
    std::function<bool(TStrings &lines, const QString &address, bool visible)> DownloadLines;
    /// Prints the lines; the two texts, font and numbers are passed through by position.
    std::function<void(TStrings &lines, const QString &text1, const QString &text2,
                       const QString &fontName, int fontSize, int number1, int number2)>
        PrintTextLines;
    /// Makes the named services that later parts of the program provide ("query", "smtp",
    /// "shell", "sqlscript", "storedproc", "inputbox", "mailslot", "dbsession") for a context,
    /// which owns the object. Left empty (or answering nullptr), those names are nil.
    std::function<std::unique_ptr<TScriptObject>(TGlue &glue, const QString &name)>
        MakeServiceObject;
    /// Starts the program again as administrator with the parameters, waiting when asked;
    /// false when the user declined. Left empty, "elevate" is not supported.
    std::function<bool(bool wait, const QString &parameters)> RunSelfElevated;
    /// The active print preview ("printer"); shared, not owned by the context.
    std::function<TScriptObject *()> PrintPreview;
    /// The windowed side; left empty, scripts run without windows (see TScriptGui).
    std::shared_ptr<TScriptGui> Gui;
};

/// The program-wide environment (main thread only).
TScriptEnvironment &ScriptEnvironment();
