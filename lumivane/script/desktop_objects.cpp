/*
 * Gives scripts access to other programs' windows, to the desktops and to a key pipe.
 * MakeDesktopObject picks the script object by name, and its EvalMember then answers the members.
 * Members that need the desktop call RequireDesktop first and so raise a script error before they
 * evaluate an argument. The two managers return false for names they do not know; the key pipe
 * passes such names on to the published properties.
 */
#include "lumivane/script/desktop_objects.h"

#include "lumivane/foundation/desk_manager.h"
#include "lumivane/foundation/key_pipe.h"
#include "lumivane/foundation/proc_info.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/string_list_members.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/rtl/strings.h"

namespace {

// Other programs' windows exist only where the desktop can be reached.
void RequireDesktop(const TExpression &node)
{
    // Asked at each call and not remembered; the error carries the node's name, so the script's
    // author sees which member failed.
    if (!DesktopBackEnd().Available())
        throw EScriptError(QStringLiteral("%1 is not supported on this system").arg(node.Name()));
}

// Keeps no state between calls: closewindow searches by class and title itself and does not take a
// window number from findwindow.
class TScriptWinManager : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("TWinManager"); }
    bool ForwardsUnknownMembers() const override { return false; }

    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        const QString name = node.Key();
        if (name == QLatin1String("getwindowcount")) {
            RequireDesktop(node);
            node.NeedArgs(1);
            out = TScriptValue(CountWindowsOfClass(node.ArgText(0)));
        } else if (name == QLatin1String("findwindow")) {
            RequireDesktop(node);
            node.NeedArgs(2);
            // Evaluated in a statement of its own because C++ does not fix the order of call
            // arguments; this way the class text always comes before the title.
            const QString className = node.ArgText(0);
            out = TScriptValue(
                static_cast<std::int64_t>(FindWindowByClassTitle(className, node.ArgText(1))));
        } else if (name == QLatin1String("closewindow")) {
            RequireDesktop(node);
            node.NeedArgs(2);
            const QString className = node.ArgText(0);
            const quint64 window = FindWindowByClassTitle(className, node.ArgText(1));
            // 0 means that no window matched; the result is then false and CloseWindow is not
            // called.
            out = TScriptValue(window != 0 && CloseWindow(window));
        } else {
            return false;
        }
        return true;
    }
};

// Passes each request on to the shared manager, which it asks for at every call and does not own.
class TScriptDeskManager : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("TDeskManager"); }
    bool ForwardsUnknownMembers() const override { return false; }

    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        const QString name = node.Key();
        TDeskManager *manager = GetDeskManager();
        if (name == QLatin1String("mydesktopname")) {
            RequireDesktop(node);
            out = TScriptValue(manager->ThreadDesktopName());
        } else if (name == QLatin1String("inputdesktopname")) {
            RequireDesktop(node);
            out = TScriptValue(manager->InputDesktopName());
        } else if (name == QLatin1String("mydesktopselected")) {
            RequireDesktop(node);
            out = TScriptValue(manager->IsOnInputDesktop());
        } else if (name == QLatin1String("desktops") || name == QLatin1String("userdesktops")) {
            RequireDesktop(node);
            TStringList *list = name == QLatin1String("desktops") ? manager->GetDesktops()
                                                                  : manager->GetUserDesktops();
            // The list object stays the manager's; this object shows it to the script.
            if (!m_list) m_list = std::make_unique<TScriptStrings>(list);
            out = m_list->Ref();
        } else if (name == QLatin1String("select")) {
            RequireDesktop(node);
            node.NeedArgs(1);
            manager->SwitchTo(node.ArgText(0));
            out = TScriptValue(true);
        } else {
            return false;
        }
        return true;
    }

private:
    // A member and not a local, because the script gets just a reference to the wrapper and may
    // use it after EvalMember has returned.
    std::unique_ptr<TScriptStrings> m_list;
};

// The context's own key pipe: its published properties and the members "clear" and "execute".
class TScriptKeyPipe : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("TKeyPipe"); }
    bool ForwardsUnknownMembers() const override { return false; }
    // Lends the pipe out; it stays owned by this object and is freed with it.
    TObject *PlatformObject() const override { return m_pipe.get(); }

    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override
    {
        // Both special names are tested before the published properties and so win over a property
        // of the same name. Clearing works without a desktop, executing does not.
        if (node.NameIs(QStringLiteral("clear"))) {
            m_pipe->Reset();
            out = TScriptValue(true);
            return true;
        }
        if (node.NameIs(QStringLiteral("execute"))) {
            RequireDesktop(node);
            out = TScriptValue(m_pipe->Execute());
            return true;
        }
        return EvalPublishedProperty(glue, *this, node, out);
    }

    bool AssignMember(TGlue &, TExpression &node, const TScriptValue &value) override
    {
        return AssignPublishedProperty(*this, node, value);
    }

private:
    // Made together with the script object, so members can rely on it being there, and two key
    // pipe objects do not share their content.
    std::unique_ptr<TKeyPipe> m_pipe = std::make_unique<TKeyPipe>();
};

} // namespace

// The comparison is exact, so "KeyPipe" gives nullptr. Each successful call makes a fresh object
// that the caller owns.
std::unique_ptr<TScriptObject> MakeDesktopObject(const QString &name)
{
    if (name == QLatin1String("winmanager")) return std::make_unique<TScriptWinManager>();
    if (name == QLatin1String("deskmanager")) return std::make_unique<TScriptDeskManager>();
    if (name == QLatin1String("keypipe")) return std::make_unique<TScriptKeyPipe>();
    return nullptr;
}
