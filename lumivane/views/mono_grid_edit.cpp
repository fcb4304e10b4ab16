#include "lumivane/views/mono_grid_edit.h"

#include "lumivane/model/field_ext.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QApplication>

TMonoGridEdit::TMonoGridEdit(TMonoGrid *grid) : TInplaceEdit(grid), m_monoGrid(grid) {}

TMonoGridEdit::~TMonoGridEdit()
{
    ReleaseField();
}

void TMonoGridEdit::ReleaseField()
{
    if (m_binding && m_binding->EditControl() == m_monoGrid) m_binding->SetEditControl(nullptr);
    m_binding = nullptr;
}

void TMonoGridEdit::BindField()
{
    ReleaseField();
    TField *field = m_monoGrid->SelectedField();
    setMaxLength(field && field->DataType() == ftString && field->Size() > 0 ? field->Size()
                                                                             : 32767);
    m_binding = field ? FieldExtOf(field) : nullptr;
    setEchoMode(m_binding && m_binding->IsPassword() ? QLineEdit::Password : QLineEdit::Normal);
    if (m_binding) m_binding->SetEditControl(m_monoGrid, [this] { return text(); });
}

void TMonoGridEdit::SetFieldText(const QString &value)
{
    TField *field = m_monoGrid->SelectedField();
    if (!field || !BeginEdit()) return;
    field->SetText(value);
    if (TFieldExt *ext = FieldExtOf(field)) ext->FireFillOrClear();
}

bool TMonoGridEdit::CharTyped(QChar character)
{
    // Characters the field does not take are refused, and so is a character that would make
    // the text one the field cannot store (too long, not a number, not a time).
    TFieldExt *ext = m_binding;
    if (ext && !ext->IsValidChar(character)) {
        QApplication::beep();
        return true;
    }
    if (TInplaceEdit::CharTyped(character)) return true;
    if (!ext) return false;
    QString value = text();
    int caret = cursorPosition();
    if (hasSelectedText()) {
        caret = selectionStart();
        value.remove(caret, int(selectedText().size()));
    }
    value.insert(caret, character);
    if (!ext->IsAcceptableText(value, true)) {
        QApplication::beep();
        return true;
    }
    return false;
}

bool TMonoGridEdit::EditorKeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // F8 ends the edit (the record is posted).
    if (key == Qt::Key_F8 && modifiers == Qt::NoModifier) {
        m_monoGrid->BeforeEditToggle();
        return true;
    }
    return TInplaceEdit::EditorKeyDown(key, modifiers);
}
