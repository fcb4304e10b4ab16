/*
 * Gives scripts a "printer" object that draws on the active print preview. The installed hook
 * finds or makes one script object per preview, and EvalMember turns member calls into calls of
 * that preview. The page canvas is handed out as a separate object tied to the canvas serial
 * number, so a handle from one page is not reused for the next. Both preview and canvas may vanish
 * while a script still holds its handles, so each use checks for them again.
 */
#include "lumivane/script_gui/print_preview_members.h"

#include "lumivane/controls/print_preview.h"
#include "lumivane/script/expression.h"
#include "lumivane/script/script_environment.h"
#include "lumivane/script/string_list_members.h"
#include "platform/rtl/strings.h"

#include <QPainter>

#include <map>

namespace {

/// The page canvas as a script value: a handle that names it while the page is open.
class TScriptCanvas : public TScriptObject {
public:
    // The canvas offers scripts no members of its own here; it only carries a class name and a
    // handle.
    QString ClassName() const override { return QStringLiteral("TCanvas"); }
    bool ForwardsUnknownMembers() const override { return false; }
};

int IntArg(TExpression &node, int n)
{
    return node.ArgValue(n).AsInteger();
}

// The script object of each preview that scripts reached.
std::map<TPrintPreview *, std::unique_ptr<TScriptPrintPreview>> g_printerObjects;

} // namespace

TScriptPrintPreview::TScriptPrintPreview(TPrintPreview *preview) : m_preview(preview) {}

TScriptPrintPreview::~TScriptPrintPreview() = default;

TScriptValue TScriptPrintPreview::CanvasRef()
{
    QPainter *canvas = m_preview ? m_preview->Canvas() : nullptr;
    // Without a preview the serial is -1, the same as the initial m_canvasSerial, so a fresh
    // object has nothing to drop.
    const int serial = m_preview ? m_preview->CanvasSerial() : -1;
    // If the stored serial is 4 and the preview now reports 5, the old canvas object is destroyed
    // and a new one is made below. While the serial stays the same, repeated requests return the
    // same handle.
    if (serial != m_canvasSerial) {
        // A handle of an earlier page's canvas goes stale with it.
        m_canvas.reset();
        m_canvasSerial = serial;
    }
    // With no open page the script gets a nil reference, not an error.
    if (!canvas) return TScriptValue::ObjectRef(0);
    if (!m_canvas) m_canvas = std::make_unique<TScriptCanvas>();
    return m_canvas->Ref();
}

bool TScriptPrintPreview::EvalMember(TGlue &, TExpression &node, TScriptValue &out)
{
    const QString &name = node.Key();
    // Checked before the name is looked at, so even an unknown member raises this error once the
    // preview has been destroyed.
    if (!m_preview) throw EScriptError(QStringLiteral("The print preview is gone"));
    TPrintPreview &preview = *m_preview;
    if (name == QLatin1String("canvas")) {
        out = CanvasRef();
    } else if (name == QLatin1String("begindoc")) {
        preview.BeginDoc();
        out = TScriptValue::Null();
    } else if (name == QLatin1String("enddoc")) {
        preview.EndDoc();
        out = TScriptValue::Null();
    } else if (name == QLatin1String("newpage")) {
        preview.NewPage();
        out = TScriptValue::Null();
    } else if (name == QLatin1String("writetext")) {
        node.NeedArgs(3);
        // The coordinates are read into locals because C++ does not fix the order in which call
        // arguments are evaluated, and script arguments may have side effects that must happen
        // from left to right.
        const int x = IntArg(node, 0);
        const int y = IntArg(node, 1);
        out = TScriptValue(preview.WriteText(x, y, node.ArgText(2)));
    } else if (name == QLatin1String("writestrings")) {
        node.NeedArgs(3);
        const int x = IntArg(node, 0);
        const int y = IntArg(node, 1);
        // The list is fetched last, so evaluating the coordinates cannot free it after it has been
        // looked up.
        auto *list = ScriptObjectAs<TScriptStrings>(node.ArgValue(2), "TStringList");
        if (!list) throw EScriptError(QStringLiteral("nil is not a TStringList"));
        QStringList lines;
        for (int i = 0; i < list->List().Count(); ++i) lines << list->List()[i];
        out = TScriptValue(preview.WriteStrings(x, y, lines));
    } else if (name == QLatin1String("line") || name == QLatin1String("rectangle")) {
        node.NeedArgs(4);
        int v[4];
        // The loop evaluates the four arguments from left to right before anything is drawn.
        for (int i = 0; i < 4; ++i) v[i] = IntArg(node, i);
        out =
            TScriptValue(name == QLatin1String("line") ? preview.Line(v[0], v[1], v[2], v[3])
                                                       : preview.Rectangle(v[0], v[1], v[2], v[3]));
    } else if (name == QLatin1String("moveto") || name == QLatin1String("lineto")) {
        node.NeedArgs(2);
        const int x = IntArg(node, 0);
        const int y = IntArg(node, 1);
        out = TScriptValue(name == QLatin1String("moveto") ? preview.MoveTo(x, y)
                                                           : preview.LineTo(x, y));
    } else {
        return false;
    }
    return true;
}

void InstallPrintPreviewScript()
{
    // The hook asks for the active preview on each call, so "printer" follows a change of preview
    // while older handles stay with theirs.
    ScriptEnvironment().PrintPreview = []() -> TScriptObject * {
        TPrintPreview *preview = GetActivePrintPreview();
        // The entry must be erased with its preview: a later preview could be created at the same
        // address and would otherwise find the old object, whose QPointer is null.
        std::unique_ptr<TScriptPrintPreview> &object = g_printerObjects[preview];
        if (!object) {
            object = std::make_unique<TScriptPrintPreview>(preview);
            // Each preview keeps its object, so that a handle a script holds stays valid while
            // its preview lives, and goes with it.
            QObject::connect(preview, &QObject::destroyed,
                             [preview] { g_printerObjects.erase(preview); });
        }
        return object.get();
    };
}
