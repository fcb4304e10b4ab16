#pragma once
// What the script language needs from the program around it beyond the message service: the
// colour dialog, downloads, printing and the service objects that later parts of the program
// provide. They bind
// these at start-up; tests replace them. Left empty, "setcolor" answers false and the string
// list members "download" and "print" raise a script error saying they are not available.

#include <QString>
#include <functional>

#include <memory>

class TGlue;
class TScriptObject;
class TStrings;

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
    /// The active print preview ("printer"); shared, not owned by the context.
    std::function<TScriptObject *()> PrintPreview;
};

/// The program-wide environment (main thread only).
TScriptEnvironment &ScriptEnvironment();
