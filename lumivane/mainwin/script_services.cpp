/*
 * Gives scripts the "smtp", "shell" and "inputbox" objects by wrapping native components held
 * inside the script objects. A lookup by name reaches the factory hook set at the end, which makes
 * a new object; member names are then tried against the object's own commands first and the
 * component's published properties after them. The input box keeps its answer in one parameter,
 * which the dialogs take as their start value and scripts reach as "data". The hooks take effect
 * once the install function has run.
 */
#include "lumivane/mainwin/script_services.h"

#include "lumivane/controls/date_dialog.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/designer/input_dialogs.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/integration/http_agent.h"
#include "lumivane/integration/mail_sender.h"
#include "lumivane/integration/my_shell.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/param_members.h"
#include "lumivane/script/script_environment.h"
#include "platform/engine/params.h"
#include "platform/rtl/variant.h"

#include <QDateTime>

#include <cmath>

// ---- TInputBox ----------------------------------------------------------------------------------

LV_PUBLISHED(TInputBox, TComponent)
{
    c.Prop("Prompt", &Self::Prompt, &Self::SetPrompt);
    c.Prop("Title", &Self::Title, &Self::SetTitle);
    c.Prop("MaxLen", &Self::MaxLen, &Self::SetMaxLen).Default(0);
    c.Prop("MinValue", &Self::MinValue, &Self::SetMinValue);
    c.Prop("MaxValue", &Self::MaxValue, &Self::SetMaxValue);
}

// The parameter is made once and kept for the box's whole life, so the raw pointer that Data()
// gives out stays valid until the box is destroyed.
TInputBox::TInputBox(TComponent *owner)
    : TComponent(owner), m_data(std::make_unique<TParam>(QStringLiteral("Data"), ptInputOutput))
{}

// Defined here because the header only forward-declares TParam, and the unique_ptr needs the
// complete type to delete it.
TInputBox::~TInputBox() = default;

QString TInputBox::Title() const
{
    return m_title.isEmpty() ? ProgramName() : m_title;
}

void TInputBox::SetTitle(const QString &value)
{
    // Compared with what Title() returns, so writing back the program's name while no title is set
    // leaves m_title empty and the caption keeps following ProgramName().
    if (value == Title()) return;
    QString title = value;
    // One leading ampersand goes before StripMenuNumber sees the text: "&Open" reaches it as
    // "Open".
    if (title.startsWith(QLatin1Char('&'))) title.remove(0, 1);
    m_title = StripMenuNumber(title);
}

void TInputBox::Clear()
{
    // The bounds go back to the range of a 32-bit signed integer, the same values as the header's
    // initialisers; keep the two in step. They limit getfloat as well until a script sets others.
    m_minValue = -2147483648.0;
    m_maxValue = 2147483647.0;
    m_maxLen = 0;
    m_title.clear();
    m_prompt.clear();
    m_data->Clear();
}

// Each known kind works alike: the Data value is converted to the dialog's type, the dialog edits
// that local copy, and Data is written when the user confirms. A cancelled dialog thus leaves the
// old answer in place. The kind is compared exactly, in lower case.
bool TInputBox::Ask(const QString &kind, bool &known)
{
    known = true;
    const QVariant value = m_data->Value();
    bool ok = false;
    if (kind == QLatin1String("getstring")) {
        QString text = value.toString();
        ok = InputString(Title(), m_prompt, text);
        if (ok) m_data->SetValue(text);
    } else if (kind == QLatin1String("gettext")) {
        QString text = value.toString();
        // This is the one kind that uses MaxLen; the prompt is not passed on here.
        ok = InputLines(Title(), text, false, m_maxLen);
        if (ok) m_data->SetValue(text);
    } else if (kind == QLatin1String("getinteger")) {
        int number = value.toInt();
        // The bounds are doubles shared with getfloat, so they are rounded here, halves away from
        // zero: 2.5 becomes 3 and -2.5 becomes -3.
        ok = InputInteger(Title(), m_prompt, number, int(std::lround(m_minValue)),
                          int(std::lround(m_maxValue)));
        if (ok) m_data->SetValue(number);
    } else if (kind == QLatin1String("getfloat") || kind == QLatin1String("getpercent")) {
        if (kind == QLatin1String("getpercent")) {
            m_minValue = 0;
            m_maxValue = 100;
        }
        double number = value.toDouble();
        ok = InputFloat(Title(), m_prompt, number, m_minValue, m_maxValue);
        if (ok) m_data->SetValue(number);
    } else if (kind == QLatin1String("getdate") || kind == QLatin1String("gettime") ||
               kind == QLatin1String("getdatetime")) {
        // One dialog serves three kinds; the number chosen here tells it which, and getdatetime is
        // the case left over.
        const int dialogKind = kind == QLatin1String("getdate")   ? 9
                               : kind == QLatin1String("gettime") ? 10
                                                                  : 11;
        Variant when = Variant::FromQVariant(value);
        ok = ExecuteDateDialog(Title(), dialogKind, when);
        if (ok) m_data->SetValue(when.ToQVariant());
    } else if (kind == QLatin1String("getfoldername")) {
        QString path = value.toString();
        ok = TFolderDialog::BrowseForFolder(this, Title(), path);
        if (ok) m_data->SetValue(path);
    } else if (kind == QLatin1String("getprintername")) {
        QString name = value.toString();
        ok = TFolderDialog::BrowseForPrinter(Title(), name);
        if (ok) m_data->SetValue(name);
    } else if (kind == QLatin1String("getcomputername")) {
        QString name = value.toString();
        ok = TFolderDialog::BrowseForComputer(Title(), name);
        if (ok) m_data->SetValue(name);
    } else {
        // ok is still false here, so known is what tells an unknown name from a cancelled dialog.
        // TScriptInputBox relies on it: for "prompt" it goes on to the published property.
        known = false;
    }
    return ok;
}

namespace {

// ---- script objects -----------------------------------------------------------------------------

// A script object over a component it owns: its own members first, then the component's
// published properties.
class TOwnedComponentObject : public TScriptObject {
public:
    bool ForwardsUnknownMembers() const override { return false; }
    TObject *PlatformObject() const override { return Component(); }
    TScriptObject *ChildObject(const QString &name) override
    {
        return PlatformChildObject(Component(), name, nullptr);
    }
    bool AssignMember(TGlue &, TExpression &node, const TScriptValue &value) override
    {
        // The result is false when the component has no script object or AssignPublishedProperty
        // refuses the write.
        TScriptObject *object = ScriptObjectOf(Component());
        return object && AssignPublishedProperty(*object, node, value);
    }

protected:
    // Asked for again at each member access, so a subclass must return a component that lives as
    // long as the script object; those below take it from a value member.
    virtual TComponent *Component() const = 0;
    bool Published(TGlue &glue, TExpression &node, TScriptValue &out)
    {
        TScriptObject *object = ScriptObjectOf(Component());
        return object && EvalPublishedProperty(glue, *object, node, out);
    }
};

// "smtp": the message and the client of the context's own mailer.
class TScriptQuickSMTP : public TOwnedComponentObject {
public:
    QString ClassName() const override { return QStringLiteral("TQuickSMTP"); }
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override
    {
        // Matched before the published properties, so a property named clear or send would be out
        // of a script's reach.
        if (node.NameIs(QStringLiteral("clear"))) {
            m_mailer.SMTP()->Clear();
            out = TScriptValue(true);
            return true;
        }
        if (node.NameIs(QStringLiteral("send"))) {
            out = TScriptValue(m_mailer.Send());
            return true;
        }
        return Published(glue, node, out);
    }

protected:
    TComponent *Component() const override { return m_mailer.SMTP(); }

private:
    TMailer m_mailer;
};

// "shell": starts programs and documents.
class TScriptMyShell : public TOwnedComponentObject {
public:
    QString ClassName() const override { return QStringLiteral("TMyShell"); }
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override
    {
        const QString name = node.Key();
        // The verb goes to Execute unchanged, so this list decides which verbs a script can use.
        // Any name but these and clear is looked up as a published property.
        if (name == QLatin1String("open") || name == QLatin1String("print") ||
            name == QLatin1String("explore") || name == QLatin1String("runas")) {
            out = TScriptValue(m_shell.Execute(name));
            return true;
        }
        if (name == QLatin1String("clear")) {
            m_shell.Clear();
            out = TScriptValue(true);
            return true;
        }
        return Published(glue, node, out);
    }

protected:
    // The method is const, but callers need a component they can change. The cast is valid because
    // m_shell is a plain member of an object created non-const.
    TComponent *Component() const override { return const_cast<TMyShell *>(&m_shell); }

private:
    TMyShell m_shell;
};

// The value an input box asks for, as a script parameter.
class TInputBoxData : public TScriptParamBase {
public:
    explicit TInputBoxData(TParam *param) : m_param(param) {}
    QString Name() const override { return m_param->Name(); }
    TScriptValue Value() const override { return ScriptFromQVariant(m_param->Value()); }
    void SetValue(const TScriptValue &value) override
    {
        m_param->SetValue(ScriptToQVariant(value));
        // Marked after the write, so an assignment leaves the parameter bound whatever the value
        // was.
        m_param->SetBound(true);
    }
    bool Bound() const override { return m_param->Bound(); }
    void SetBound(bool bound) override { m_param->SetBound(bound); }
    int Index() const override { return 0; }

private:
    TParam *m_param;
};

// "inputbox": asks the user for one value.
class TScriptInputBox : public TOwnedComponentObject {
public:
    TScriptInputBox() : m_data(m_box.Data()) {}
    QString ClassName() const override { return QStringLiteral("TInputBox"); }
    TScriptObject *ChildObject(const QString &name) override
    {
        // Data is not in the LV_PUBLISHED list, so the base class's lookup among the component's
        // properties could not be relied on to find it.
        if (name.compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) return &m_data;
        return TOwnedComponentObject::ChildObject(name);
    }
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override
    {
        const QString name = node.Key();
        if (name == QLatin1String("data")) {
            out = m_data.Ref();
            return true;
        }
        if (name == QLatin1String("clear")) {
            m_box.Clear();
            out = TScriptValue(true);
            return true;
        }
        bool known = false;
        // A known kind opens its dialog right here, and the script gets true for OK and false for
        // cancel; the answer itself is read from data.
        const bool ok = m_box.Ask(name, known);
        if (known) {
            out = TScriptValue(ok);
            return true;
        }
        return Published(glue, node, out);
    }

protected:
    TComponent *Component() const override { return const_cast<TInputBox *>(&m_box); }

private:
    // Must stay declared before m_data: members are built in this order, and m_data is constructed
    // from the parameter inside m_box.
    TInputBox m_box;
    TInputBoxData m_data;
};

} // namespace

void InstallScriptServiceObjects()
{
    // Copied before the hook is replaced, so other names go on to the earlier factory. The three
    // names here win over it, and null means that no factory made an object.
    auto previous = ScriptEnvironment().MakeServiceObject;
    ScriptEnvironment().MakeServiceObject =
        [previous](TGlue &glue, const QString &name) -> std::unique_ptr<TScriptObject> {
        if (name == QLatin1String("smtp")) return std::make_unique<TScriptQuickSMTP>();
        if (name == QLatin1String("shell")) return std::make_unique<TScriptMyShell>();
        if (name == QLatin1String("inputbox")) return std::make_unique<TScriptInputBox>();
        return previous ? previous(glue, name) : nullptr;
    };
    // The hook and DownloadLines take their first two arguments in opposite order, which this
    // lambda bridges.
    ScriptEnvironment().DownloadLines = [](TStrings &lines, const QString &address, bool visible) {
        return DownloadLines(address, lines, visible);
    };
    ScriptEnvironment().RunSelfElevated = &TMyShell::RunSelfElevated;
    MailSettingsSource() = &ReadMailSettings;
}
