/*
 * Carries out the members a script calls on a string list, working on a list the object owns or on
 * one that lives elsewhere. EvalMember matches the member name, evaluates the arguments, which may
 * run more script code, and only then touches the list; assignments go through AssignMember and
 * plain indexes through IndexValue. The foreach loop keeps its current item and break flag in the
 * glue, not in the list, so the members that read the current item answer the same on whichever
 * list they are called.
 */
#include "lumivane/script/string_list_members.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/script/data_set_members.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/glue.h"
#include "lumivane/script/script_environment.h"
#include "platform/rtl/strings.h"

namespace {} // namespace

// m_owned must stay declared before m_list: fields are initialised in declaration order, and
// m_list takes its pointer from m_owned.
TScriptStrings::TScriptStrings() : m_owned(std::make_unique<TStringList>()), m_list(m_owned.get())
{}

// m_owned stays empty here, so destroying this object leaves the wrapped list alone.
TScriptStrings::TScriptStrings(TStrings *list) : m_list(list) {}

TScriptStrings::~TScriptStrings() = default;

TObject *TScriptStrings::PlatformObject() const
{
    return m_list;
}

bool TScriptStrings::InheritsFrom(const QString &className) const
{
    return className.compare(QLatin1String("TStrings"), Qt::CaseInsensitive) == 0 ||
           TScriptObject::InheritsFrom(className);
}

bool TScriptStrings::IndexValue(TGlue &, const TScriptValue &index, TScriptValue &out)
{
    out = TScriptValue(m_list->Strings(index.AsInteger()));
    return true;
}

bool TScriptStrings::AssignFrom(TScriptObject &source)
{
    // A source that is not a string list is refused with false. Assigning the object to itself
    // succeeds without touching the lines.
    auto *other = dynamic_cast<TScriptStrings *>(&source);
    if (!other) return false;
    if (other != this) m_list->Assign(other->List());
    return true;
}

bool TScriptStrings::EvalMember(TGlue &glue, TExpression &node, TScriptValue &out)
{
    const QString name = node.Key();
    // The arguments may run script code that frees this object: come back through the handle.
    const std::int32_t self = Handle();
    // Branches that evaluate arguments call list() afterwards; the ones without arguments run no
    // script code first and use m_list directly.
    auto list = [self]() -> TStrings & {
        return static_cast<TScriptStrings *>(ScriptHandles::Resolve(self))->List();
    };

    if (name == QLatin1String("text")) {
        out = TScriptValue(m_list->Text());
    } else if (name == QLatin1String("count")) {
        out = TScriptValue(m_list->Count());
    } else if (name == QLatin1String("clear")) {
        m_list->Clear();
        // The answer is whether the list is now empty, not a count as in the other changing
        // members.
        out = TScriptValue(m_list->Count() == 0);
    } else if (name == QLatin1String("delete")) {
        node.NeedArgs(1);
        // The argument goes into a local before list() is called. Written as one expression, the
        // list could be looked up before the argument's script code has run, and the reference
        // could then be stale.
        const int n = node.ArgValue(0).AsInteger();
        list().Delete(n);
        out = TScriptValue(list().Count());
    } else if (name == QLatin1String("add")) {
        node.NeedArgs(1);
        const QString text = node.ArgText(0);
        list().Add(text);
        out = TScriptValue(list().Count());
    } else if (name == QLatin1String("addstrings")) {
        node.NeedArgs(1);
        TScriptValue v = node.ArgValue(0);
        auto *other = ScriptObjectAs<TScriptStrings>(v, "string list");
        // With no object in the argument nothing is added, and the unchanged count is still the
        // answer.
        if (other) {
            // Copied first: adding a list to itself must not chase its own growing end.
            const QStringList lines = other->List().ToStringList();
            list().AddStrings(lines);
        }
        out = TScriptValue(list().Count());
    } else if (name == QLatin1String("insert")) {
        node.NeedArgs(2);
        const int n = node.ArgValue(0).AsInteger();
        const QString text = node.ArgText(1);
        list().Insert(n, text);
        out = TScriptValue(list().Count());
    } else if (name == QLatin1String("names")) {
        node.NeedArgs(1);
        const int n = node.ArgValue(0).AsInteger();
        out = TScriptValue(list().Names(n));
    } else if (name == QLatin1String("values")) {
        node.NeedArgs(1);
        const QString key = node.ArgText(0);
        out = TScriptValue(list().Values(key));
    } else if (name == QLatin1String("valuefromindex")) {
        node.NeedArgs(1);
        const int n = node.ArgValue(0).AsInteger();
        out = TScriptValue(list().ValueFromIndex(n));
    } else if (name == QLatin1String("foreach")) {
        node.NeedArgs(1);
        // A break left over from an earlier loop would otherwise stop this one before its first
        // line.
        glue.SetBreakFlag(false);
        int processed = 0;
        TScriptValue ignored;
        // The list and its count are looked up again on each pass because the body may change
        // them: lines it appends are visited too, and deleting the current line moves the next one
        // into index i, which the loop then steps past.
        for (int i = 0; i < list().Count(); ++i) {
            if (glue.BreakFlag() || glue.IsShuttingDown()) break;
            const QString line = list().Strings(i);
            // Empty lines are neither passed to the body nor counted: for "a", "" and "b" the body
            // runs twice and the answer is 2.
            if (line.isEmpty()) continue;
            glue.SetCurrentItem(line);
            // The argument is the loop body. It is evaluated anew for each line for its effects,
            // and its value is dropped.
            node.EvalArg(0, ignored);
            ++processed;
        }
        out = TScriptValue(processed);
    } else if (name == QLatin1String("first")) {
        // An empty list answers an empty string here and in "last", so neither asks for a line
        // that does not exist.
        out = TScriptValue(m_list->Count() > 0 ? m_list->Strings(0) : QString());
    } else if (name == QLatin1String("last")) {
        out = TScriptValue(m_list->Count() > 0 ? m_list->Strings(m_list->Count() - 1) : QString());
    } else if (name == QLatin1String("current")) {
        out = TScriptValue(glue.CurrentItem());
    } else if (name == QLatin1String("varname")) {
        const QString item = glue.CurrentItem();
        // The first "=" divides the item: "a = b=c" gives the name "a" here and the value "b=c" in
        // "varvalue". An item without "=" is all name, and its value is empty.
        const int eq = item.indexOf(QLatin1Char('='));
        out = TScriptValue((eq < 0 ? item : item.left(eq)).trimmed());
    } else if (name == QLatin1String("varvalue")) {
        const QString item = glue.CurrentItem();
        const int eq = item.indexOf(QLatin1Char('='));
        out = TScriptValue(eq < 0 ? QString() : item.mid(eq + 1).trimmed());
    } else if (name == QLatin1String("loadfromfile")) {
        node.NeedArgs(1);
        const QString file = glue.ExpandPath(node.ArgText(0));
        list().LoadFromFile(file);
        out = TScriptValue(list().Count());
    } else if (name == QLatin1String("savetofile")) {
        node.NeedArgs(1);
        const QString file = glue.ExpandPath(node.ArgText(0));
        list().SaveToFile(file);
        // Answers the expanded path, so the script learns where the file was written.
        out = TScriptValue(file);
    } else if (name == QLatin1String("loadfromfield")) {
        node.NeedArgs(1);
        auto *field = ScriptObjectAs<TScriptFieldBase>(node.ArgValue(0), "field");
        if (!field) throw EScriptError(QStringLiteral("Field expected in %1").arg(node.Name()));
        // The value is read before the list is resolved; a null field then sets the list to empty
        // text.
        const TScriptValue v = field->Value();
        list().SetText(v.IsNull() ? QString() : v.AsString());
        out = TScriptValue(list().Count());
    } else if (name == QLatin1String("savetofield")) {
        node.NeedArgs(1);
        auto *field = ScriptObjectAs<TScriptFieldBase>(node.ArgValue(0), "field");
        if (!field) throw EScriptError(QStringLiteral("Field expected in %1").arg(node.Name()));
        field->SetValue(TScriptValue(list().Text()));
        out = TScriptValue(list().Count());
    } else if (name == QLatin1String("download")) {
        node.NeedArgs(1);
        const QString address = node.ArgText(0);
        // The second argument is optional and is evaluated only when given; without it the flag
        // passed to the hook is false.
        const bool visible = node.ArgCount() > 1 && node.ArgValue(1).AsBoolean();
        const auto &hook = ScriptEnvironment().DownloadLines;
        if (!hook) throw EScriptError(QStringLiteral("Downloading is not available"));
        out = TScriptValue(hook(list(), address, visible));
    } else if (name == QLatin1String("print")) {
        QString text1, text2, fontName;
        int fontSize = 0, number1 = 0, number2 = 0;
        // Arguments count in groups: fewer than four are ignored unevaluated, four or five supply
        // the texts and the font, and six or more also the two numbers. With five, the fifth is
        // never evaluated.
        if (node.ArgCount() >= 4) {
            text1 = node.ArgText(0);
            text2 = node.ArgText(1);
            fontName = node.ArgText(2);
            fontSize = node.ArgValue(3).AsInteger();
        }
        if (node.ArgCount() >= 6) {
            number1 = node.ArgValue(4).AsInteger();
            number2 = node.ArgValue(5).AsInteger();
        }
        // An empty list answers false before the hook is looked at, so it raises no error even
        // where printing is not available.
        if (list().Count() == 0) {
            out = TScriptValue(false);
        } else {
            const auto &hook = ScriptEnvironment().PrintTextLines;
            if (!hook) throw EScriptError(QStringLiteral("Printing is not available"));
            hook(list(), text1, text2, fontName, fontSize, number1, number2);
            out = TScriptValue(true);
        }
    } else if (name == QLatin1String("makewordlist")) {
        node.NeedArgs(2);
        const QString text = node.ArgText(0);
        const QString separators = node.ArgText(1);
        SplitByCharString(list(), text, separators);
        out = TScriptValue(list().Count());
    } else if (name == QLatin1String("makezeropadblock")) {
        node.NeedArgs(2);
        const QString text = node.ArgText(0);
        const int length = node.ArgValue(1).AsInteger();
        ChopText(list(), text, length);
        out = TScriptValue(list().Count());
    } else {
        return false;
    }
    return true;
}

bool TScriptStrings::AssignMember(TGlue &, TExpression &node, const TScriptValue &value)
{
    // Assigning null counts as assigning an empty string in each branch below.
    const QString text = value.IsNull() ? QString() : value.AsString();
    if (node.NameIs(QStringLiteral("text"))) {
        m_list->SetText(text);
        return true;
    }
    if (node.NameIs(QStringLiteral("values"))) {
        node.NeedArgs(1);
        const QString key = node.ArgText(0);
        m_list->SetValues(key, text);
        return true;
    }
    if (node.ArgCount() > 0) {
        // "lines(2) := 'x'": any member name with an index sets that line.
        const int n = node.ArgValue(0).AsInteger();
        m_list->SetStrings(n, text);
        return true;
    }
    return false;
}
