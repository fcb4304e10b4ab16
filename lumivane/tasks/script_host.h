#pragma once
// The host of a task script in JavaScript, the one script engine besides the program's own
// language "Glue": it makes an engine for the language, shows the named objects of the program
// to the script, runs the script text and turns script errors into program errors.

#include "lumivane/tasks/pro_task.h"
#include "platform/classes/component.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QJSEngine;
class QJSValue;
class TDispatchBridge;

/// A script error of the engine.
LV_DECLARE_EXCEPTION(EScripton, Exception);

/// An object the script sees under a name.
struct TNamedItem {
    QString Name;
    TObject *Object = nullptr;
};

/// Hosts one engine. Language is "VBScript" by default, as stored buses expect; the one engine
/// that runs is "JavaScript", any other language fails when a script runs ("class not
/// registered"). The engine lives from a run to the next run or CloseEngine, so handlers the
/// script attached stay live.
class TActiveScriptSite : public TComponent {
    LV_CLASS(TActiveScriptSite)

public:
    explicit TActiveScriptSite(TComponent *owner = nullptr);
    ~TActiveScriptSite() override;

    QString Language() const { return m_language; }
    void SetLanguage(const QString &value) { m_language = value; }
    TStrings *Lines() const { return m_lines.get(); }
    void SetLines(TStrings *value);
    /// Script errors are ignored instead of raised.
    bool Silent() const { return m_silent; }
    void SetSilent(bool value) { m_silent = value; }
    /// Kept for stored buses; the JavaScript engine has no security manager to ask.
    bool Security() const { return m_security; }
    void SetSecurity(bool value) { m_security = value; }

    /// Shows the object to the scripts of the next engine made under the name.
    void AddNamedItem(const QString &name, TObject *object);
    void ClearNamedItems() { m_items.clear(); }
    /// The first item of the name in any case; null for none.
    const TNamedItem *FindItem(const QString &name) const;

    /// Runs Lines in a new engine for Language. An empty script runs in any language.
    void Execute();
    void CloseEngine();
    /// The engine of the last run (null before one and after CloseEngine).
    QJSEngine *Engine() const { return m_engine.get(); }

    /// "Glue" and the script engines the program can run, in the language list's order.
    static void ScriptLanguages(TStrings &list);
    /// Whether an engine's name belongs in the language list: encoders (".Encode"), "XML..."
    /// engines and signed ones stay out.
    static bool IsListedEngine(const QString &name);

private:
    void CreateEngine();
    void ReportError(const QJSValue &error, const QStringList &stack);

    QString m_language = QStringLiteral("VBScript");
    std::unique_ptr<TStringList> m_lines;
    bool m_silent = false;
    bool m_security = false;
    QList<TNamedItem> m_items;
    std::unique_ptr<QJSEngine> m_engine;
    std::unique_ptr<TDispatchBridge> m_bridge;
};

/// The host a task runs its script in: the task is "Self" and "This", its bus "Databus".
class TScripton : public TActiveScriptSite, public TScriptHost {
    LV_CLASS(TScripton)

public:
    explicit TScripton(TProTask *task);
    ~TScripton() override;

    void Run(const QString &language, const QStringList &lines) override;

private:
    TProTask *m_task;
};

/// Fills the task base's script-host slot.
void InstallScriptHost();
