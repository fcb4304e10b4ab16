#pragma once
// The script object "printer": the members that let a script draw a document on a print
// preview ("begindoc", "newpage", "enddoc", lines, rectangles and text in page units) and
// reach its page canvas.

#include "lumivane/controls/print_preview.h"
#include "lumivane/script/script_object.h"

#include <QObject>
#include <QPointer>

#include <memory>

/// A print preview as scripts see it. The canvas is handed out as a handle of its own, revoked
/// when the page it draws is closed. Unknown member names answer the unassigned value.
class TScriptPrintPreview : public TScriptObject {
public:
    explicit TScriptPrintPreview(TPrintPreview *preview);
    ~TScriptPrintPreview() override;

    QString ClassName() const override { return QStringLiteral("TPrintPreview"); }
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override;
    bool ForwardsUnknownMembers() const override { return false; }

    TPrintPreview *Preview() const { return m_preview; }

private:
    TScriptValue CanvasRef();

    QPointer<TPrintPreview> m_preview;
    std::unique_ptr<TScriptObject> m_canvas;
    int m_canvasSerial = -1;
};

/// Makes the active print preview (GetActivePrintPreview) the scripts' "printer"
/// (ScriptEnvironment).
void InstallPrintPreviewScript();
