#pragma once
// TMonoGridEdit: the in-place editor of the record grid. It binds itself to the current field's
// extension while it is shown, refuses characters and texts the extension does not accept,
// and stores what the user typed through the extension (its edit text, then its fill or clear
// task).

#include "lumivane/views/grid_base.h"

class TFieldExt;
class TMonoGrid;

class TMonoGridEdit : public TInplaceEdit {
public:
    explicit TMonoGridEdit(TMonoGrid *grid);
    ~TMonoGridEdit() override;

    TMonoGrid *MonoGrid() const { return m_monoGrid; }
    /// The extension of the field the editor is bound to (null when none).
    TFieldExt *Binding() const { return m_binding; }
    /// Binds the editor to the current field's extension (the previous binding is released):
    /// length limit, password echo, and the extension reads its current value from the editor.
    void BindField();
    void ReleaseField();
    /// Stores a text into the current field: the field's edit text, then the extension's fill
    /// or clear task. Nothing when the record cannot enter edit mode.
    void SetFieldText(const QString &text);

protected:
    bool CharTyped(QChar character) override;
    bool EditorKeyDown(int key, Qt::KeyboardModifiers modifiers) override;
    void Opened() override { BindField(); }
    void Closed() override { ReleaseField(); }

private:
    TMonoGrid *m_monoGrid;
    TFieldExt *m_binding = nullptr;
};
