/*
 * Gives scripts their built-in service objects: registry, clipboard, application, screen, file
 * manager, host resolver, file dialogs and library calls. MakeServiceObject turns a name into a
 * fresh object, and the run then reads or calls its members through EvalMember and sets them
 * through AssignMember. Both answer true when the member was handled, with the result of a read in
 * out, and false when the object does not know the name; faults travel as EScriptError. State such
 * as the registry, the resolver or a dialog's texts lives in the object itself, so a script must
 * keep using the same object, for instance to open a key and then read from it. What depends on
 * the rest of the program goes through the hooks of ScriptEnvironment(), which can be empty and
 * are tested before use.
 */
#include "lumivane/script/service_objects.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lib_tools.h"
#include "lumivane/foundation/net_procs.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/desktop_objects.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/glue.h"
#include "lumivane/script/object_members.h"
#include "lumivane/script/script_environment.h"
#include "lumivane/script/string_list_members.h"
#include "platform/classes/component.h"
#include "platform/system/registry.h"

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QIcon>
#include <QMimeData>
#include <QNetworkInterface>
#include <QProcess>
#include <QScreen>
#include <QUdpSocket>

namespace {

// Never returns, so code after a call may rely on the tested condition having held. For a node
// named lock the script sees "lock is not supported on this system".
[[noreturn]] void NotSupported(const TExpression &node)
{
    throw EScriptError(QStringLiteral("%1 is not supported on this system").arg(node.Name()));
}

// ---- registry -----------------------------------------------------------------------------

class TScriptRegistry : public TScriptObject {
public:
    // Starts with read access. A script that needs other rights assigns "access", which
    // AssignMember passes on to the same TRegistry.
    TScriptRegistry() : m_registry(KEY_READ) {}
    QString ClassName() const override { return QStringLiteral("TRegistry"); }
    bool ForwardsUnknownMembers() const override { return false; }

    // Every branch works on the one m_registry, so openkey, the reads and writes, and closekey
    // depend on the order in which the script calls them. NeedArgs checks for a minimum, not an
    // exact count: openkey asks for one argument and still accepts a second.
    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        const QString name = node.Key();
        if (name == QLatin1String("access")) {
            out = TScriptValue::LongWord(m_registry.Access());
        } else if (name == QLatin1String("rootkey")) {
            // Unsigned on purpose. The platform's predefined root keys have the top bit set:
            // HKEY_LOCAL_MACHINE is 0x80000002, which shows as 2147483650 here but would be
            // negative as an Integer.
            out = TScriptValue::LongWord(m_registry.RootKey());
        } else if (name == QLatin1String("keyexists")) {
            node.NeedArgs(1);
            out = TScriptValue(m_registry.KeyExists(node.ArgText(0)));
        } else if (name == QLatin1String("readstring")) {
            node.NeedArgs(1);
            out = TScriptValue(m_registry.ReadString(node.ArgText(0)));
        } else if (name == QLatin1String("readinteger")) {
            node.NeedArgs(1);
            out = TScriptValue(m_registry.ReadInteger(node.ArgText(0)));
        } else if (name == QLatin1String("writestring")) {
            node.NeedArgs(2);
            // Taken into a local first because C++ does not fix the order in which the arguments
            // of one call are evaluated. This way script argument 0 is evaluated before argument
            // 1, which matters when the arguments are expressions with side effects. The other
            // members with several arguments do the same.
            const QString valueName = node.ArgText(0);
            m_registry.WriteString(valueName, node.ArgText(1));
            out = TScriptValue(true);
        } else if (name == QLatin1String("writeinteger")) {
            node.NeedArgs(2);
            const QString valueName = node.ArgText(0);
            m_registry.WriteInteger(valueName, node.ArgValue(1).AsInteger());
            out = TScriptValue(true);
        } else if (name == QLatin1String("openkey")) {
            node.NeedArgs(1);
            const QString key = node.ArgText(0);
            // The second argument is optional and counts as false when left out. The count is
            // tested first, so ArgValue(1) is not touched when there is only one argument.
            const bool create = node.ArgCount() > 1 && node.ArgValue(1).AsBoolean();
            out = TScriptValue(m_registry.OpenKey(key, create));
        } else if (name == QLatin1String("closekey")) {
            m_registry.CloseKey();
            out = TScriptValue(true);
        } else if (name == QLatin1String("openkeyreadonly")) {
            node.NeedArgs(1);
            out = TScriptValue(m_registry.OpenKeyReadOnly(node.ArgText(0)));
        } else if (name == QLatin1String("savekey")) {
            node.NeedArgs(2);
            const QString key = node.ArgText(0);
            out = TScriptValue(m_registry.SaveKey(key, node.ArgText(1)));
        } else {
            return false;
        }
        return true;
    }

    // Just the root key and the access rights can be set; for other names false tells the caller
    // that nothing was assigned.
    bool AssignMember(TGlue &, TExpression &node, const TScriptValue &value) override
    {
        if (node.NameIs(QStringLiteral("rootkey"))) {
            // AsInt64 rather than AsInteger, because a root key such as 2147483650 lies above the
            // signed 32-bit limit of 2147483647. A value read from "rootkey" can therefore be
            // assigned back unchanged.
            m_registry.SetRootKey(static_cast<HKEY>(value.AsInt64()));
            return true;
        }
        if (node.NameIs(QStringLiteral("access"))) {
            m_registry.SetAccess(static_cast<std::uint32_t>(value.AsInt64()));
            return true;
        }
        return false;
    }

private:
    TRegistry m_registry;
};

// ---- clipboard ----------------------------------------------------------------------------

class TScriptClipboard : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("TClipboard"); }
    bool ForwardsUnknownMembers() const override { return false; }

    // The name is checked before the clipboard is touched. An unknown member thus gives false even
    // in a program without a GUI, while a known one raises a script error there.
    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        const QString name = node.Key();
        // Must stay in step with the branches below: a name added here without a branch of its own
        // falls into the last else and clears the clipboard.
        static const QStringList known = {
            QStringLiteral("astext"),     QStringLiteral("settext"),    QStringLiteral("hastext"),
            QStringLiteral("hasstrings"), QStringLiteral("haspicture"), QStringLiteral("hastable"),
            QStringLiteral("clear")};
        if (!known.contains(name)) return false;
        // The cast gives null both when there is no application object and when it is a plain
        // QCoreApplication. QGuiApplication::clipboard() may be used only with a GUI application,
        // so this test has to come first.
        auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        if (!gui) throw EScriptError(QStringLiteral("The clipboard is not available"));
        QClipboard *clipboard = QGuiApplication::clipboard();
        // Fetched once for the text tests below. It is empty when the clipboard holds no text, so
        // hastext, hasstrings and hastable then all give false.
        const QString text = clipboard->text();
        if (name == QLatin1String("astext")) {
            out = TScriptValue(text);
        } else if (name == QLatin1String("settext")) {
            node.NeedArgs(1);
            clipboard->setText(node.ArgText(0));
            out = TScriptValue(true);
        } else if (name == QLatin1String("hastext")) {
            out = TScriptValue(!text.isEmpty());
        } else if (name == QLatin1String("hasstrings")) {
            // True for text with at least one line feed: "a" gives false, "a\nb" gives true.
            out = TScriptValue(text.contains(QLatin1Char('\n')));
        } else if (name == QLatin1String("haspicture")) {
            const QMimeData *data = clipboard->mimeData();
            // mimeData() can return null, so the pointer is tested before it is asked for an
            // image.
            out = TScriptValue(data && data->hasImage());
        } else if (name == QLatin1String("hastable")) {
            // A tab character is taken as the sign of table cells, so "a\tb" counts as a table and
            // "a b" does not.
            out = TScriptValue(text.contains(QLatin1Char('\t')));
        } else {
            // Reached for "clear" alone, since the list above has turned away names without a
            // branch.
            clipboard->clear();
            out = TScriptValue(true);
        }
        return true;
    }
};

// ---- application and screen ---------------------------------------------------------------

class TScriptApplication : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("TApplication"); }
    bool ForwardsUnknownMembers() const override { return false; }

    // Members that need a window go through gui, which is null when no GUI hook is installed; they
    // then give a neutral answer instead of an error. The lock and bus members are passed to glue
    // with this object and node, and count as handled whatever CallMember puts in out.
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override
    {
        const QString name = node.Key();
        TScriptGui *gui = ScriptEnvironment().Gui.get();
        if (name == QLatin1String("handle")) {
            out = TScriptValue::LongWord(gui ? gui->ActiveWindowHandle() : 0u);
        } else if (name == QLatin1String("exename")) {
            out = TScriptValue(QCoreApplication::applicationFilePath());
        } else if (name == QLatin1String("exepath")) {
            out = TScriptValue(ExePath());
        } else if (name == QLatin1String("version")) {
            out = TScriptValue(VersionText());
        } else if (name == QLatin1String("exedrive")) {
            out = TScriptValue(ExeDrive());
        } else if (name == QLatin1String("terminate")) {
            TerminateProgram();
            // TerminateProgram only queues the quit, so control comes back here and the script
            // still receives a result.
            out = TScriptValue::Byte(0);
        } else if (name == QLatin1String("processmessages")) {
            // Pending events are handled inside this call. Other handlers, including a queued
            // quit, can therefore run before the script goes on, and state read earlier may have
            // changed afterwards.
            QCoreApplication::processEvents();
            out = TScriptValue(true);
        } else if (name == QLatin1String("minimize") || name == QLatin1String("restore")) {
            // The comparison doubles as the argument: true for minimize, false for restore.
            // Without a GUI nothing happens, and the script still gets true.
            if (gui) gui->ShowActiveWindow(name == QLatin1String("minimize"));
            out = TScriptValue(true);
        } else if (name == QLatin1String("minimized")) {
            out = TScriptValue(gui && gui->ActiveWindowMinimized());
        } else if (name == QLatin1String("infokiosk")) {
            // The switch may stand at index 0, so the test is >= 0 and not a plain truth test.
            out = TScriptValue(FindSwitchIndex(QStringLiteral("ik")) >= 0);
        } else if (name == QLatin1String("spawn")) {
            // The program itself, started again with the given parameters (never a shell).
            const QStringList args =
                QProcess::splitCommand(node.ArgCount() > 0 ? node.ArgText(0) : QString());
            // splitCommand keeps double-quoted parts together: -x "a b" becomes the two arguments
            // -x and a b. startDetached does not wait for the new process to end; the script
            // learns only whether it was started.
            out = TScriptValue(
                QProcess::startDetached(QCoreApplication::applicationFilePath(), args));
        } else if (name == QLatin1String("elevate")) {
            const auto &elevate = ScriptEnvironment().RunSelfElevated;
            // The throw guarantees that the hook can be called below; calling an empty
            // std::function would raise a C++ exception that is not a script error.
            if (!elevate) NotSupported(node);
            // Both arguments are optional: wait defaults to false and the parameter text to an
            // empty string. Reading wait into a local keeps the evaluation in script order.
            const bool wait = node.ArgCount() > 0 && node.ArgValue(0).AsBoolean();
            out = TScriptValue(elevate(wait, node.ArgCount() > 1 ? node.ArgText(1) : QString()));
        } else if (name == QLatin1String("loadicon")) {
            node.NeedArgs(1);
            const QIcon icon(node.ArgText(0));
            // This gui is the Qt application and hides the TScriptGui pointer of the same name
            // above. The icon is set for the whole application, and a null icon, as an empty file
            // name gives, leaves the present one in place.
            if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
                gui && !icon.isNull())
                QGuiApplication::setWindowIcon(icon);
            out = TScriptValue(!icon.isNull());
        } else if (name == QLatin1String("haswaitdialogs")) {
            out = TScriptValue(IsWaitDialogShown());
        } else if (name == QLatin1String("locked") || name == QLatin1String("busbyguid") ||
                   name == QLatin1String("hostbus") || name == QLatin1String("buses") ||
                   name == QLatin1String("buscount")) {
            // The program's lock state and open buses belong to the bus context.
            glue.CallMember(this, node, out);
        } else {
            return false;
        }
        return true;
    }
};

class TScriptScreen : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("TScreen"); }
    bool ForwardsUnknownMembers() const override { return false; }

    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        const QString name = node.Key();
        // Asks for the primary screen only when a GUI application exists. The pointer is also null
        // when no screen is connected, and width and height then give 0.
        QScreen *screen = qobject_cast<QGuiApplication *>(QCoreApplication::instance())
                              ? QGuiApplication::primaryScreen()
                              : nullptr;
        if (name == QLatin1String("width")) {
            // Qt measures this in device-independent pixels, so on a scaled display the figure can
            // be smaller than the physical width.
            out = TScriptValue(screen ? screen->geometry().width() : 0);
        } else if (name == QLatin1String("height")) {
            out = TScriptValue(screen ? screen->geometry().height() : 0);
        } else if (name == QLatin1String("locked")) {
            out = TScriptValue(false); // the screen saver state is not known to programs here
        } else if (name == QLatin1String("activeform") || name == QLatin1String("activecontrol")) {
            // Only windows that are components are script objects; others give nil.
            TComponent *component = nullptr;
            // Without a GUI hook the component stays null, and the script gets nil rather than an
            // error.
            if (const auto &gui = ScriptEnvironment().Gui)
                component =
                    name == QLatin1String("activeform") ? gui->ActiveForm() : gui->ActiveControl();
            out = ScriptRefOf(component);
        } else if (name == QLatin1String("lock")) {
            NotSupported(node);
        } else {
            return false;
        }
        return true;
    }
};

// ---- managers without a counterpart here --------------------------------------------------

class TScriptFileManager : public TScriptObject {
public:
    // Unlike the other classes here, this one does not override ForwardsUnknownMembers, so the
    // answer of TScriptObject applies to members it does not know.
    QString ClassName() const override { return QStringLiteral("TFileManager"); }
    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        if (!node.NameIs(QStringLiteral("getcurrentdir"))) return false;
        out = TScriptValue(QDir::currentPath());
        return true;
    }
};

// Other programs' windows and the system's desktops are not reachable from a program here.
class TScriptUnsupported : public TScriptObject {
public:
    TScriptUnsupported(const QString &className, QStringList members)
        : m_class(className), m_members(std::move(members))
    {}
    QString ClassName() const override { return m_class; }
    bool ForwardsUnknownMembers() const override { return false; }
    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        if (node.NameIs(QStringLiteral("clear")) && m_members.contains(QStringLiteral("clear"))) {
            out = TScriptValue(true);
            return true;
        }
        if (!m_members.contains(node.Key())) return false;
        NotSupported(node);
    }

private:
    QString m_class;
    QStringList m_members;
};

// ---- host resolver ------------------------------------------------------------------------

class TScriptHostResolver : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("THostResolver"); }
    bool ForwardsUnknownMembers() const override { return false; }

    // findhost and getlocaldata work on the same m_resolver that hostname, ipstring and macaddress
    // read, so a script resolves first and reads afterwards. isonline, gethostdigest and shutdown
    // call free functions and are not handed the resolver.
    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        const QString name = node.Key();
        if (name == QLatin1String("isonline")) {
            out = TScriptValue(HasNetworkAddress());
        } else if (name == QLatin1String("findhost")) {
            node.NeedArgs(1);
            out = TScriptValue(m_resolver.Resolve(node.ArgText(0)));
        } else if (name == QLatin1String("getlocaldata")) {
            out = TScriptValue(m_resolver.ResolveLocalHost());
        } else if (name == QLatin1String("gethostdigest")) {
            node.NeedArgs(1);
            const QString host = node.ArgText(0);
            // Leaving the second argument out means true here, the opposite of the optional flags
            // of openkey and elevate. The count is tested first, so a missing argument is not
            // read.
            const bool withMac = node.ArgCount() < 2 || node.ArgValue(1).AsBoolean();
            out = TScriptValue(ResolveHostText(host, withMac));
        } else if (name == QLatin1String("wol")) {
            node.NeedArgs(3);
            // Locals again keep the evaluation in script order: the MAC text, then the target,
            // then the number.
            const QString mac = node.ArgText(0);
            const QString target = node.ArgText(1);
            m_resolver.WakeOnLan(mac, target, node.ArgValue(2).AsInteger());
            out = TScriptValue(true);
        } else if (name == QLatin1String("hostname")) {
            out = TScriptValue(m_resolver.HostName());
        } else if (name == QLatin1String("ipstring")) {
            out = TScriptValue(m_resolver.IpString());
        } else if (name == QLatin1String("macaddress")) {
            out = TScriptValue(m_resolver.MacAddress());
        } else if (name == QLatin1String("shutdown")) {
            // shutdown(Computer, Message, TimeOut, Force, Reboot)
            node.NeedArgs(5);
            const QString computer = node.ArgText(0);
            const QString message = node.ArgText(1);
            // A value that does not convert throws EScriptError here, before ShutdownMachine is
            // called.
            const int timeout = node.ArgValue(2).AsInteger();
            // The script gives Force before Reboot, but ShutdownMachine takes them the other way
            // round. With 30, true, false as the last three script arguments, the call ends in 30,
            // false, true; keep the swap when changing either side.
            const bool force = node.ArgValue(3).AsBoolean();
            out = TScriptValue(
                ShutdownMachine(computer, message, timeout, node.ArgValue(4).AsBoolean(), force));
        } else {
            return false;
        }
        return true;
    }

    bool AssignMember(TGlue &, TExpression &node, const TScriptValue &value) override
    {
        // Null is turned into an empty string, so assigning null clears the field. The conversion
        // comes before the name tests, so a value without a string form throws even for a member
        // that is not known.
        const QString text = value.IsNull() ? QString() : value.AsString();
        if (node.NameIs(QStringLiteral("hostname")))
            m_resolver.SetHostName(text);
        else if (node.NameIs(QStringLiteral("ipstring")))
            m_resolver.SetIpString(text);
        else
            return false;
        return true;
    }

private:
    // Keeps names and addresses between member calls, whether they were assigned by the script or
    // found by a lookup.
    THostResolver m_resolver;
};

// ---- common dialogs -----------------------------------------------------------------------

class TScriptFileDialog : public TScriptObject {
public:
    // The flag is fixed for the object's life and decides both the class name and the kind of
    // dialog that ChooseFile shows.
    explicit TScriptFileDialog(bool save) : m_save(save) {}
    QString ClassName() const override
    {
        return m_save ? QStringLiteral("TSaveDialog") : QStringLiteral("TOpenDialog");
    }
    bool ForwardsUnknownMembers() const override { return false; }

    // The properties are plain fields that take effect at the next execute, so a script sets them
    // first, calls execute, and then reads filename.
    bool EvalMember(TGlue &, TExpression &node, TScriptValue &out) override
    {
        const QString name = node.Key();
        if (name == QLatin1String("execute")) {
            // "file must exist" for opening, "overwrite prompt" for saving: the Qt dialogs' own.
            const auto &gui = ScriptEnvironment().Gui;
            // A file name already held takes precedence over the initial directory as the starting
            // point. With initialdir "/tmp" the first dialog starts there; after "/tmp/a.txt" was
            // chosen, the next one starts at that file. Without a GUI the result is empty, just as
            // when nothing was chosen.
            const QString chosen =
                gui ? gui->ChooseFile(m_save, m_title,
                                      m_fileName.isEmpty() ? m_initialDir : m_fileName, m_filter)
                    : QString();
            // An empty choice keeps the earlier name, so filename alone does not tell whether the
            // last dialog was confirmed; the result of execute does.
            if (!chosen.isEmpty()) m_fileName = chosen;
            out = TScriptValue(!chosen.isEmpty());
        } else if (name == QLatin1String("filename")) {
            out = TScriptValue(m_fileName);
        } else if (name == QLatin1String("filter")) {
            out = TScriptValue(m_filter);
        } else if (name == QLatin1String("title")) {
            out = TScriptValue(m_title);
        } else if (name == QLatin1String("initialdir")) {
            out = TScriptValue(m_initialDir);
        } else {
            return false;
        }
        return true;
    }

    bool AssignMember(TGlue &, TExpression &node, const TScriptValue &value) override
    {
        // As in the host resolver, null clears the property, and the conversion happens before the
        // name is looked at.
        const QString text = value.IsNull() ? QString() : value.AsString();
        if (node.NameIs(QStringLiteral("filename")))
            m_fileName = text;
        else if (node.NameIs(QStringLiteral("filter")))
            m_filter = QString(text).replace(QLatin1Char('|'), QLatin1String(";;"));
        else if (node.NameIs(QStringLiteral("title")))
            m_title = text;
        else if (node.NameIs(QStringLiteral("initialdir")))
            m_initialDir = text;
        else
            return false;
        return true;
    }

private:
    bool m_save;
    QString m_fileName, m_filter, m_title, m_initialDir;
};

// ---- library methods ----------------------------------------------------------------------

// The script class "TLibMethod": a call of a shared library's function. "execute" performs it
// and gives the result parameter's value (Null without one); the published properties
// (LibName, ProcName, Params, Outcome) are the call's own.
class TScriptLibMethod : public TScriptObject {
public:
    // The call object is created together with its wrapper, so m_method is never null in the
    // methods below.
    TScriptLibMethod() : m_method(std::make_unique<TLibMethod>()) {}
    QString ClassName() const override { return QStringLiteral("TLibMethod"); }
    bool ForwardsUnknownMembers() const override { return false; }
    // "execute" is handled here, and other names are looked up among the published properties of
    // m_method. The script sets the library, procedure and parameters that way before it calls
    // execute.
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override
    {
        if (node.NameIs(QStringLiteral("execute"))) {
            m_method->Invoke();
            // Fetched after Invoke, so that the value handed to the script is the one the call
            // left. The pointer is null when there is no result parameter.
            TLibParam *outcome = m_method->Outcome();
            out = outcome ? ScriptFromVariant(outcome->Value()) : TScriptValue::Null();
            return true;
        }
        // ScriptObjectOf gives the script-side view of the component. If there is none, the &&
        // stops before the dereference and the member counts as unknown.
        TScriptObject *object = ScriptObjectOf(m_method.get());
        return object && EvalPublishedProperty(glue, *object, node, out);
    }
    bool AssignMember(TGlue &, TExpression &node, const TScriptValue &value) override
    {
        TScriptObject *object = ScriptObjectOf(m_method.get());
        return object && AssignPublishedProperty(*object, node, value);
    }

private:
    // Owned by the wrapper and destroyed with it, so pointers obtained from it must not outlive
    // this object.
    std::unique_ptr<TLibMethod> m_method;
};

} // namespace

// Raises the closing flag first, so code that still runs before the quit takes effect can already
// see it. The quit is posted to the event loop rather than made directly, which lets the caller
// and a running script return normally.
void TerminateProgram()
{
    SetClosingFlag(true);
    // Without an application object there is no event loop to leave, and setting the flag is all
    // that happens.
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, "quit", Qt::QueuedConnection);
}

// May be called repeatedly: the static is initialised on the first call, and C++ guarantees that
// this happens once even when threads meet here. Later calls do nothing.
void RegisterScriptClasses()
{
    static const bool registered = [] {
        // The factory makes a new, independent TScriptLibMethod at each call and ignores the
        // object it is given.
        ScriptClasses::Register(QStringLiteral("TLibMethod"), [](TScriptObject *) {
            return std::make_unique<TScriptLibMethod>();
        });
        return true;
    }();
    (void)registered;
}

// Returns a new object owned by the caller, so two requests for "registry" give two objects with
// separate open keys. Names are compared exactly and in lower case. The order is the classes
// above, then the desktop objects, then the installed factory; null means that nobody provides the
// name.
std::unique_ptr<TScriptObject> MakeServiceObject(TGlue &glue, const QString &name)
{
    if (name == QLatin1String("registry")) return std::make_unique<TScriptRegistry>();
    if (name == QLatin1String("clipboard")) return std::make_unique<TScriptClipboard>();
    if (name == QLatin1String("application")) return std::make_unique<TScriptApplication>();
    if (name == QLatin1String("screen")) return std::make_unique<TScriptScreen>();
    if (name == QLatin1String("filemanager")) return std::make_unique<TScriptFileManager>();
    if (name == QLatin1String("host")) return std::make_unique<TScriptHostResolver>();
    if (name == QLatin1String("opendialog")) return std::make_unique<TScriptFileDialog>(false);
    if (name == QLatin1String("savedialog")) return std::make_unique<TScriptFileDialog>(true);
    if (name == QLatin1String("libmethod")) return std::make_unique<TScriptLibMethod>();
    if (auto desktop = MakeDesktopObject(name)) return desktop;
    // The services of later parts of the program: they install a factory.
    static const QStringList provided = {QStringLiteral("smtp"),       QStringLiteral("shell"),
                                         QStringLiteral("query"),      QStringLiteral("sqlscript"),
                                         QStringLiteral("storedproc"), QStringLiteral("inputbox"),
                                         QStringLiteral("mailslot"),   QStringLiteral("dbsession")};
    // The factory is asked only for names in this list, so a new service must be added here as
    // well as in the factory. A listed name without an installed factory ends in null like an
    // unknown one.
    if (provided.contains(name)) {
        if (const auto &factory = ScriptEnvironment().MakeServiceObject) return factory(glue, name);
    }
    return nullptr;
}

// Gives a plain pointer, in contrast to MakeServiceObject: the object comes from the hook and is
// neither created nor kept here. The result is null for names other than "printer" and when no
// hook is installed, so callers must test it.
TScriptObject *SharedServiceObject(const QString &name)
{
    if (name == QLatin1String("printer")) {
        if (const auto &hook = ScriptEnvironment().PrintPreview) return hook();
    }
    return nullptr;
}
