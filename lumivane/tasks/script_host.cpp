/*
 * Runs a task's script in a newly made JavaScript engine and turns its errors into exceptions that
 * quote the failing line. A run sets the language and text, registers program objects as named
 * items, then builds the engine with a bridge that wraps those items as global properties, and
 * evaluates the text. Engine and bridge stay alive afterwards until the next run, a blank script
 * or destruction. Tasks reach this host through the factory that InstallScriptHost sets.
 */
#include "lumivane/tasks/script_host.h"

#include "lumivane/model/bus/databus.h"
#include "lumivane/tasks/object_dispatch.h"

#include <QJSEngine>
#include <QStringList>
#include <QUrl>

LV_PUBLISHED(TActiveScriptSite, TComponent)
{
    c.Prop("Language", &Self::Language, &Self::SetLanguage);
    c.Prop("Lines", &Self::Lines, &Self::SetLines);
    c.Prop("Silent", &Self::Silent, &Self::SetSilent).Default(false);
    c.Prop("Security", &Self::Security, &Self::SetSecurity).Default(false);
}

LV_PUBLISHED(TScripton, TActiveScriptSite) {}

namespace {
const QString kJavaScript = QStringLiteral("JavaScript");
// The file name the engine gives the task's script in its stack frames.
const QString kScriptFile = QStringLiteral("script");
} // namespace

TActiveScriptSite::TActiveScriptSite(TComponent *owner)
    : TComponent(owner), m_lines(std::make_unique<TStringList>())
{}

TActiveScriptSite::~TActiveScriptSite()
{
    CloseEngine();
}

void TActiveScriptSite::SetLines(TStrings *value)
{
    if (value)
        m_lines->Assign(*value);
    else
        m_lines->Clear();
}

void TActiveScriptSite::AddNamedItem(const QString &name, TObject *object)
{
    // Items reach the script only when the next engine is made. Names are not checked for
    // duplicates: the later item wins as a global, while FindItem returns the earlier.
    m_items.append({name, object});
}

const TNamedItem *TActiveScriptSite::FindItem(const QString &name) const
{
    // The lookup ignores case, unlike the script itself, where databus is not Databus.
    for (const TNamedItem &item : m_items)
        if (QString::localeAwareCompare(item.Name.toLower(), name.toLower()) == 0) return &item;
    return nullptr;
}

void TActiveScriptSite::CloseEngine()
{
    // The bridge was built on the engine's pointer, so it goes first.
    m_bridge.reset();
    m_engine.reset();
}

void TActiveScriptSite::CreateEngine()
{
    CloseEngine();
    if (m_language.compare(kJavaScript, Qt::CaseInsensitive) != 0)
        throw Exception(QStringLiteral("The script engine \"%1\" cannot be made: class not "
                                       "registered")
                            .arg(m_language));
    // No extensions: the script sees the language's built-ins and the named items only.
    m_engine = std::make_unique<QJSEngine>();
    m_bridge = std::make_unique<TDispatchBridge>(m_engine.get());
    QJSValue global = m_engine->globalObject();
    for (const TNamedItem &item : m_items)
        global.setProperty(item.Name, m_bridge->Wrap(item.Object));
}

void TActiveScriptSite::Execute()
{
    const QString text = m_lines->Text();
    // A blank script ends before the language is checked, so it passes even with an unknown
    // language.
    if (text.trimmed().isEmpty()) {
        CloseEngine();
        return;
    }
    CreateEngine();
    QStringList stack;
    // Numbering starts at 1, which ReportError relies on to find the line. The stack also reveals
    // a thrown plain value: after throw 5 the result is no error object, but the stack is not
    // empty.
    const QJSValue result = m_engine->evaluate(text, kScriptFile, 1, &stack);
    if (result.isError() || !stack.isEmpty()) ReportError(result, stack);
}

void TActiveScriptSite::ReportError(const QJSValue &error, const QStringList &stack)
{
    // A silent site drops the error, and Execute returns as if the script had succeeded.
    if (m_silent) return;
    // The innermost frame of the script itself ("function:line:column:file") names the line:
    // an error raised by a member of a program object comes from the engine's own code, and
    // a thrown value that is no Error object carries no line.
    int line = 0;
    for (const QString &frame : stack)
        if (QUrl(frame.section(QLatin1Char(':'), 3)).fileName() == kScriptFile) {
            line = frame.section(QLatin1Char(':'), 1, 1).toInt();
            break;
        }
    if (line <= 0) line = error.property(QStringLiteral("lineNumber")).toInt();
    const QString source =
        line >= 1 && line <= m_lines->Count() ? m_lines->Strings(line - 1) : QString();
    // The engine gives no column.
    throw EScripton(QStringLiteral("Line = %1; Pos = %2;\r\n%3\r\n\r\n%4")
                        .arg(line)
                        .arg(0)
                        .arg(source, error.toString()));
}

bool TActiveScriptSite::IsListedEngine(const QString &name)
{
    if (name.size() > 7 && name.endsWith(QLatin1String(".Encode"), Qt::CaseInsensitive))
        return false;
    const QString upper = name.toUpper();
    return !upper.startsWith(QLatin1String("XML")) && !upper.contains(QLatin1String("SIGNED"));
}

void TActiveScriptSite::ScriptLanguages(TStrings &list)
{
    // Built once, on the first call. Glue goes in without the test the engine names have to pass.
    static const QStringList languages = [] {
        QStringList names{QStringLiteral("Glue")};
        for (const QString &engine : {kJavaScript})
            if (IsListedEngine(engine)) names << engine;
        return names;
    }();
    list.Clear();
    for (const QString &name : languages) list.Add(name);
}

// The task is not owned, and it has to outlive the host because Run dereferences it without a
// test.
TScripton::TScripton(TProTask *task) : TActiveScriptSite(nullptr), m_task(task) {}

TScripton::~TScripton() = default;

void TScripton::Run(const QString &language, const QStringList &lines)
{
    SetLanguage(language);
    // Joining with a single line feed keeps the engine's line numbers in step with the entries.
    Lines()->SetText(lines.join(QLatin1Char('\n')));
    // Without this, a second run would append the same names again.
    ClearNamedItems();
    AddNamedItem(QStringLiteral("Self"), m_task);
    AddNamedItem(QStringLiteral("This"), m_task);
    // Without a bus the name stays undefined in the script.
    if (m_task->Bus()) AddNamedItem(QStringLiteral("Databus"), m_task->Bus());
    Execute();
}

void InstallScriptHost()
{
    ScriptHostFactory = [](TProTask *task) -> std::unique_ptr<TScriptHost> {
        return std::make_unique<TScripton>(task);
    };
}
