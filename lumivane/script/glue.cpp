/*
 * Holds a script's text, compiles it into a list of statement trees and runs them in order.
 * Setting the text only marks it dirty; Run calls Compile, which has the parser fill m_statements,
 * and then evaluates each statement and passes its value to the assignment target. While running,
 * names are resolved to objects through registered handles, services made on demand and the data
 * set. Bits in m_state keep compilation and running from being re-entered, so they have to be
 * cleared on the way out.
 */
#include "lumivane/script/glue.h"

#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/script/bus_parser.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/data_set_members.h"
#include "lumivane/script/object_members.h"
#include "lumivane/script/param_members.h"
#include "lumivane/script/string_list_members.h"
#include "lumivane/script/script_environment.h"
#include "lumivane/script/service_objects.h"

#include "platform/engine/dbtables.h"
#include "platform/rtl/scope_guard.h"

#include <QElapsedTimer>

TScriptEnvironment &ScriptEnvironment()
{
    static TScriptEnvironment environment;
    return environment;
}

namespace {

// A plain object with no members: every member call ends in CallMember.
class TBlackhole : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("TObject"); }
};

} // namespace

TGlue::TGlue(TProTask *owner) : m_owner(owner)
{
    // Runs for each context made, clones included, so the registration has to bear being repeated.
    RegisterScriptClasses();
}

TGlue::~TGlue()
{
    // Objects made by the run go first: they may refer to the services below.
    m_scavenger.reset();
    m_services.clear();
    m_serviceComponents.clear();
    m_params.reset();
    m_statements.clear();
}

// ---- hooks ------------------------------------------------------------------------------

void TGlue::AssignMember(TScriptObject *, TExpression &, const TScriptValue &) {}

TScriptObject *TGlue::GetScriptHost()
{
    return nullptr;
}

// Only the owner and the data set handle go along. Text, parameters and registered names stay
// behind, so a sub-context starts without them.
std::unique_ptr<TGlue> TGlue::Clone() const
{
    auto clone = std::make_unique<TGlue>(m_owner);
    clone->m_dataSet = m_dataSet;
    return clone;
}

QString TGlue::ExpandPath(const QString &text)
{
    return text;
}

QString TGlue::CondensePath(const QString &text)
{
    return text;
}

// The fallback answers with handle 0, which reads as nil, instead of raising an error.
void TGlue::CallMember(TScriptObject *, TExpression &, TScriptValue &value)
{
    value = TScriptValue::ObjectRef(0);
}

std::unique_ptr<TScriptObject> TGlue::CreateObject(const QString &, TScriptObject *, TExpression &)
{
    return nullptr;
}

bool TGlue::IsShuttingDown() const
{
    // The leading :: picks the global function; without it the method would call itself without
    // end.
    return ::IsShuttingDown();
}

// While a member object is current, only its children count, and a miss there gives null with no
// further search. Otherwise named objects come before the data set, so a data set child called
// "params" is hidden by the task parameters.
TScriptObject *TGlue::ResolveName(const QString &name)
{
    if (TScriptObject *member = CurrentMemberObject()) return member->ChildObject(name);
    if (TScriptObject *named = FindNamedObject(name)) return named;
    if (TScriptObject *dataSet = DataSet()) return dataSet->ChildObject(name);
    return nullptr;
}

TScriptObject *TGlue::FindNamedObject(const QString &name)
{
    auto it = m_named.constFind(name.toLower());
    if (it != m_named.constEnd()) {
        // Names map to handles, not pointers. If the registered object is gone, the search falls
        // through to the built-in object of that name.
        if (TScriptObject *object = ScriptHandles::Find(*it)) return object;
    }
    return NamedObject(name);
}

TScriptObject *TGlue::NamedObject(const QString &name)
{
    const QString key = name.toLower();
    if (key == QLatin1String("scavenger")) return &Scavenger();
    if (key == QLatin1String("params")) return &Params();
    if (key == QLatin1String("scripton")) return GetScriptHost();
    // A service made earlier is returned again, so what a script does to it is still there at the
    // next lookup.
    auto it = m_services.find(key);
    if (it != m_services.end()) return it->second.get();
    std::unique_ptr<TScriptObject> made;
    if (key == QLatin1String("blackhole"))
        made = std::make_unique<TBlackhole>();
    else if (key == QLatin1String("strings"))
        made = std::make_unique<TScriptStrings>();
    else
        made = MakeServiceObject(*this, key);
    if (!made && (key == QLatin1String("query") || key == QLatin1String("storedproc"))) {
        // Until the program installs its own, the engine's query and stored procedure serve.
        auto &component = m_serviceComponents[key];
        if (!component) {
            if (key == QLatin1String("query"))
                component = std::make_unique<TQuery>();
            else
                component = std::make_unique<TStoredProc>();
        }
        return ScriptObjectOf(component.get());
    }
    if (!made) return SharedServiceObject(key);
    // Taken before the move, which leaves the unique pointer empty.
    TScriptObject *raw = made.get();
    m_services.emplace(key, std::move(made));
    return raw;
}

// Registers without taking ownership. A name already present is replaced, and a null object
// removes it.
void TGlue::AddNamedObject(const QString &name, TScriptObject *object)
{
    if (object)
        m_named.insert(name.toLower(), object->Handle());
    else
        m_named.remove(name.toLower());
}

TScriptObject *TGlue::DataSet() const
{
    return ScriptHandles::Find(m_dataSet);
}

void TGlue::SetDataSet(TScriptObject *dataSet)
{
    m_dataSet = dataSet ? dataSet->Handle() : 0;
}

TScavenger &TGlue::Scavenger()
{
    if (!m_scavenger) m_scavenger = std::make_unique<TScavenger>();
    return *m_scavenger;
}

TTaskParams &TGlue::Params()
{
    if (!m_params) m_params = std::make_unique<TTaskParams>();
    return *m_params;
}

void TGlue::SetParams(const std::vector<TScriptValue> &values)
{
    // Fills by position and removes nothing: two values set after three leave the third parameter
    // as it was.
    for (size_t i = 0; i < values.size(); ++i)
        Params().GetOrAddParam(static_cast<int>(i)).SetValue(values[i]);
}

void TGlue::ClearScavenger()
{
    if (m_scavenger) m_scavenger->Clear();
}

// ---- text -------------------------------------------------------------------------------

void TGlue::SetLines(const QStringList &lines)
{
    QStringList normal = lines;
    // Foreign text is taken as it stands, with no ";" added.
    if (!m_foreign) {
        // A script may leave out its last ";": it is added to the last line that is not blank.
        for (int i = normal.size() - 1; i >= 0; --i) {
            // Characters up to code 32 are cut from the end before the test, so "x := 1  " becomes
            // "x := 1;". A line that already ends in ";" or "}" keeps its trailing blanks.
            QString trimmed = normal[i];
            while (!trimmed.isEmpty() && trimmed.back().unicode() <= 32) trimmed.chop(1);
            if (trimmed.isEmpty()) continue;
            if (!trimmed.endsWith(QLatin1Char(';')) && !trimmed.endsWith(QLatin1Char('}')))
                normal[i] = trimmed + QLatin1Char(';');
            break;
        }
    }
    // Compared after the ";" is added, so that setting the same text again changes nothing.
    if (normal == m_lines) return;
    // The old statements are not cleared here; they stay until Compile replaces them.
    m_lines = normal;
    // The text changed: the next Run compiles it again, and what the old text made goes.
    m_dirty = true;
    m_parser.reset();
    ClearScavenger();
}

QString TGlue::GetText() const
{
    QString text;
    for (const QString &line : m_lines) text += line + QLatin1Char('\n');
    return text;
}

void TGlue::SetText(const QString &text)
{
    if (text == GetText()) return;
    // The reverse of GetText, which ends each line with a line feed: "a;\r\nb;\r\n" splits into
    // three pieces, the empty last one is dropped and the carriage returns are cut, leaving "a;"
    // and "b;".
    QStringList lines = text.split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    SetLines(lines);
}

QString TGlue::Title() const
{
    return m_title.isEmpty() ? GetDictionary()->Translate(QStringLiteral("Untitled")) : m_title;
}

bool TGlue::CompileOnly(bool flag)
{
    const bool previous = (m_state & stCompiledNotRun) != 0;
    if (flag)
        m_state |= stCompiledNotRun;
    else
        m_state &= ~stCompiledNotRun;
    return previous;
}

void TGlue::WalkStatements(const std::function<void(TExpression *)> &visitor)
{
    for (auto &statement : m_statements) statement->Walk(visitor);
}

// ---- compile and run --------------------------------------------------------------------

void TGlue::Reset()
{
    m_statements.clear();
    m_errors.clear();
    // This pointer and m_outcomeStatement refer into the statements just destroyed, so they must
    // be cleared along with them.
    m_currentNode = nullptr;
    m_runTime = 0;
    m_bracketDepth = m_parenDepth = m_nodeCount = m_lineCount = 0;
    m_outcomeStatement = nullptr;
    m_outcome = TScriptValue();
    m_break = false;
}

void TGlue::Compile()
{
    if (!m_dirty) return;
    // An empty script compiles without error to no statements, and Run then returns false.
    if (m_lines.isEmpty()) {
        m_statements.clear();
        m_outcomeStatement = nullptr;
        m_errors.clear();
        m_compileErrors.clear();
        m_compileFailed = false;
        m_dirty = false;
        return;
    }
    if (m_state & stCompiling) {
        m_dirty = false;
        return;
    }
    // Called before the text is read, so a handler can still change the lines that get compiled.
    if (OnBeforeCompile) OnBeforeCompile(this);
    m_state |= stCompiling;
    QElapsedTimer watch;
    watch.start();
    Reset();
    try {
        m_parser = std::make_unique<TBusParser>(GetText(), m_statements, this);
        m_parser->Parse();
        m_parser.reset();
    } catch (const Exception &e) {
        m_parser.reset();
        m_errors = QStringList{e.Message()};
        m_compileTime = watch.nsecsElapsed() / 1e6;
        // If this bit stayed set, the first test in Run would turn away each later run.
        m_state &= ~stCompiling;
        // The text stays dirty, so the next Run tries again, and it fails again.
        throw;
    }
    m_compileTime = watch.nsecsElapsed() / 1e6;
    // A depth of 1 means one "(" was left open, and -1 means one ")" too many.
    if (m_parenDepth > 0)
        m_errors << QStringLiteral("\")\" expected");
    else if (m_parenDepth < 0)
        m_errors << QStringLiteral("\"(\" expected");
    WalkStatements([this](TExpression *node) {
        const QString diagnostic = node->Diagnostic();
        if (!diagnostic.isEmpty()) m_errors << diagnostic;
    });
    if (!m_errors.isEmpty()) {
        // Errors found here are shown but not thrown; Run learns of them from m_compileFailed.
        GetPrompter()->Error({62001, Title()});
    } else if (!m_statements.empty() && m_statements.back()->ArgCount() == 0 &&
               !m_statements.back()->AssignTarget()) {
        // The closing statement has neither child nor target and is dropped. The outcome pointer
        // has to let go of it first, or it would dangle.
        if (m_outcomeStatement == m_statements.back().get()) m_outcomeStatement = nullptr;
        m_statements.pop_back();
    }
    // A separate copy is needed because Run empties m_errors each time it starts.
    m_compileErrors = m_errors;
    m_compileFailed = !m_errors.isEmpty();
    if (OnAfterCompile) OnAfterCompile(this);
    m_state &= ~stCompiling;
    m_dirty = false;
}

namespace {

// Scripts that run scripts ("eval", handlers run from a script) nest at most this deep on one
// thread; deeper runs would exhaust the stack.
constexpr int kMaxRunNesting = 16;
// Counted per thread across contexts, since a single context cannot re-enter Run. Sixteen runs may
// be nested; the seventeenth finds the count at 16 and throws.
thread_local int t_runNesting = 0;

} // namespace

// Returns false when the context is busy, compilation failed or there are no statements, and true
// after a full run, an exit or a shutdown. Errors during the run are put into m_errors and then
// thrown on.
bool TGlue::Run()
{
    if (m_state & (stCompiling | stRunning)) return false;
    if (t_runNesting >= kMaxRunNesting) {
        m_errors = QStringList{QStringLiteral("Scripts nested too deeply")};
        throw EScriptError(m_errors.front());
    }
    TRestore<int> nesting(t_runNesting, t_runNesting + 1);
    m_state |= stRunning;
    m_errors.clear();
    {
        // Compile can throw, and the running bit must not outlive that. After a success it stays
        // set for the loop below.
        TOnFailure undo([&] { m_state &= ~stRunning; });
        Compile();
    }
    // A failed compilation stays failed until the text changes: its errors come back on
    // every run of the unchanged text, and the faulty statements never run.
    if (m_compileFailed) m_errors = m_compileErrors;
    if (!m_errors.isEmpty() || m_statements.empty()) {
        m_state &= ~stRunning;
        return false;
    }
    m_exit = false;
    // The trees are reused from run to run, so marks left by the previous one have to go.
    WalkStatements([](TExpression *node) { node->SetExitMark(false); });
    QElapsedTimer watch;
    watch.start();
    m_outcome = TScriptValue();
    TScriptValue running = TScriptValue::Byte(0);
    auto finish = [&] {
        ClearScavenger();
        m_runTime = watch.nsecsElapsed() / 1e6;
    };
    for (auto &statement : m_statements) {
        // Shutdown is noticed only between statements. The run then ends without OnAfterRun and
        // without the last value becoming the outcome.
        if (IsShuttingDown()) {
            finish();
            m_state &= ~stRunning;
            return true;
        }
        m_currentNode = statement.get();
        try {
            statement->Evaluate(running);
            // Kept apart because later statements overwrite the running value.
            if (statement.get() == m_outcomeStatement) m_outcome = running;
            if (TExpression *target = statement->AssignTarget()) {
                // A member target is written through to its object. Any other target keeps the
                // value as its own result, where a TReference to the statement reads it.
                if (dynamic_cast<TNexus *>(target))
                    ScriptAssignMember(*this, *target, running);
                else
                    target->SetResult(running);
            }
        } catch (const EAbort &) {
            // An abort travels on without adding an error text.
            finish();
            m_state &= ~stRunning;
            throw;
        } catch (const std::exception &e) {
            const auto *platform = dynamic_cast<const Exception *>(&e);
            const QString message = platform ? platform->Message() : QString::fromUtf8(e.what());
            if (m_currentNode)
                m_errors = QStringList{QStringLiteral("%1 (%2) %3")
                                           .arg(m_currentNode->TextForm())
                                           .arg(m_currentNode->Line())
                                           .arg(message)};
            else
                m_errors = QStringList{message};
            finish();
            m_state &= ~stRunning;
            throw;
        }
        // Tested after the assignment, so the statement that set the flag still delivers its
        // value.
        if (m_exit) break;
    }
    // With no outcome set, the value of the last statement evaluated serves.
    if (m_outcome.IsEmpty()) m_outcome = running;
    finish();
    // The running bit is still set, so a handler that calls Run on this context gets false.
    // Objects held by the scavenger have already been cleared.
    if (OnAfterRun) OnAfterRun(this);
    m_state &= ~stRunning;
    return true;
}

// Carries out the verb and, where a state can show it, answers whether the data set got there: a
// post counts as done when the state is browse again. A null data set answers false.
void TGlue::DataSetVerb(TScriptDataSetBase *dataSet, TDataSetVerb verb, TScriptValue &value,
                        TScriptObject *)
{
    if (!dataSet) {
        value = TScriptValue(false);
        return;
    }
    switch (verb) {
        case dvEdit:
            dataSet->Edit();
            value = TScriptValue(dataSet->State() == TScriptDataSetBase::kEdit);
            break;
        case dvClear:
            dataSet->DeleteAllRecords();
            value = TScriptValue(dataSet->IsEmpty());
            break;
        case dvClose:
            dataSet->Close();
            value = TScriptValue(dataSet->State() == TScriptDataSetBase::kInactive);
            break;
        case dvDelete:
            dataSet->Delete();
            // No state is checked for a delete, so true means only that the call did not throw.
            value = TScriptValue(true);
            break;
        case dvInsert:
            dataSet->Insert();
            value = TScriptValue(dataSet->State() == TScriptDataSetBase::kInsert);
            break;
        case dvOpen:
            dataSet->Open();
            value = TScriptValue(dataSet->State() == TScriptDataSetBase::kBrowse);
            break;
        case dvPost:
            dataSet->Post();
            value = TScriptValue(dataSet->State() == TScriptDataSetBase::kBrowse);
            break;
        case dvCancel:
            dataSet->Cancel();
            value = TScriptValue(dataSet->State() == TScriptDataSetBase::kBrowse);
            break;
        case dvRefresh:
            dataSet->Refresh();
            value = TScriptValue(true);
            break;
        default:
            // dvBorrow and the verbs after dvRefresh belong to the bus context.
            value = TScriptValue(false);
            break;
    }
}
