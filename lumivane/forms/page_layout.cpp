/*
 * Turns the labels of a record form into positions for them and their editors. Layout gathers one
 * slot per label with a shown editor, PlaceFields computes the rectangles without touching a
 * widget, and Layout then moves the widgets and sizes the scrolled page to hold them. The
 * remaining methods walk the same label list, so its order decides both the placing and which
 * editor counts as next, previous or last.
 */
#include "lumivane/forms/page_layout.h"

#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/fields/field_ext_kinds.h"

#include <QScrollBar>
#include <QStyle>
#include <algorithm>

namespace {

// Width and height of an editor from its field's window style (left and top given).
void SizeEditor(const TLayoutMetrics &m, TLayoutSlot &slot, int left, int top, bool last)
{
    int w = slot.Editor.width();
    int h = slot.Editor.height();
    // The room from left to the right margin, with the vertical scroll bar's width kept free
    // whether or not the bar shows: form 400, left 10, bar 16 and margin 10 give 364.
    const int fitWidth = m.FormWidth - left - m.VScrollWidth - m.LeftMargin;
    if (!slot.BlobLike) {
        if (slot.FitPage)
            w = fitWidth;
        else if (slot.StyleWidth != 0)
            w = slot.StyleWidth;
        // Only the width is settled for a plain editor; its height stays as it came in. The floor
        // of 50 applies to fitted and style widths alike.
        w = std::max(w, 50);
    } else if (slot.FitPage) {
        w = fitWidth;
        // A fit below 100 or below the style width gives way to the style width, even a smaller
        // one: fit 80 with style 60 gives 60, and with no style width 100.
        if (w < 100 || w < slot.StyleWidth) w = slot.StyleWidth > 0 ? slot.StyleWidth : 100;
        // Only the last editor may take the height left on the form, since nothing has to go below
        // it; the height falls back by the same rule as the width.
        if (last) {
            h = m.FormHeight - top - m.HScrollHeight - m.TopMargin;
            if (h < 100 || h < slot.StyleHeight) h = slot.StyleHeight > 0 ? slot.StyleHeight : 100;
        } else if (slot.StyleHeight > 0) {
            h = slot.StyleHeight;
        }
    } else if (slot.StyleWidth > 0 && slot.StyleHeight > 0) {
        w = slot.StyleWidth;
        h = slot.StyleHeight;
    }
    slot.Editor = QRect(left, top, w, h);
}

} // namespace

void PlaceFields(TFormLayout kind, const TLayoutMetrics &m, std::vector<TLayoutSlot> &items)
{
    // Found before any placing, because each label in flVLLeft is right-aligned to the widest
    // visible one. With margin 10 and column 80, a label 50 wide starts at 40 and its editor at
    // 95.
    int labelColumn = 0;
    for (const TLayoutSlot &s : items)
        if (s.LabelVisible) labelColumn = std::max(labelColumn, s.LabelSize.width());
    int x = m.LeftMargin;
    int y = m.TopMargin;
    int rowHeight = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        TLayoutSlot &s = items[i];
        const bool last = i + 1 == items.size();
        switch (kind) {
            case flVLLeft: {
                int editorLeft = m.LeftMargin + m.HorzGap;
                if (s.LabelVisible) {
                    s.LabelPos = QPoint(m.LeftMargin + labelColumn - s.LabelSize.width(), y);
                    editorLeft += labelColumn;
                }
                SizeEditor(m, s, editorLeft, y, last);
                y += m.VertGap + (s.LabelVisible ? std::max(s.LabelSize.height(), s.Editor.height())
                                                 : s.Editor.height());
                break;
            }
            case flVLUp:
                if (s.LabelVisible) {
                    s.LabelPos = QPoint(m.LeftMargin, y);
                    y += m.VertGap + s.LabelSize.height();
                }
                SizeEditor(m, s, m.LeftMargin, y, last);
                y += m.VertGap + s.Editor.height();
                break;
            case flHLUp: {
                // A trial sizing at the old position, needed because the wrap test below wants a
                // width before the place is known. The label's width is a minimum, so that
                // neighbouring captions do not overlap.
                SizeEditor(m, s, s.Editor.left(), s.Editor.top(), last);
                if (s.Editor.width() < s.LabelSize.width()) s.Editor.setWidth(s.LabelSize.width());
                // The test against the left margin keeps an editor wider than the form from
                // wrapping when it already starts a row. With form 400, margin 10, bar 16 and gap
                // 5, an x of 215 leaves 144, so an editor 150 wide wraps.
                const bool newRow =
                    s.ForcesNewRow || (x != m.LeftMargin && m.FormWidth - 2 * m.LeftMargin -
                                                                    m.VScrollWidth - m.HorzGap - x <
                                                                s.Editor.width());
                if (newRow) {
                    x = m.LeftMargin;
                    // rowHeight leaves out the gap between label and editor, so two gaps are
                    // added. Label 15 and editor 20 at y 10 end at 50, and the next row starts at
                    // 10 + 35 + 10 = 55.
                    y += rowHeight + 2 * m.VertGap;
                    rowHeight = 0;
                }
                s.LabelPos = QPoint(x, y);
                const int width = s.Editor.width();
                const int editorTop = y + s.LabelSize.height() + m.VertGap;
                // Sized again at the final place, as the fitted width depends on left and the last
                // editor's height on top.
                SizeEditor(m, s, x, editorTop, last);
                // The width found in place (widened to the label) stays.
                s.Editor.setWidth(std::max(s.Editor.width(), width));
                x += m.HorzGap + s.Editor.width();
                rowHeight = std::max(rowHeight, s.LabelSize.height() + s.Editor.height());
                break;
            }
        }
    }
}

// ---- TPageLayout ---------------------------------------------------------------------------------

namespace {

// Decides whether SizeEditor uses both style dimensions. A control without a field extension
// counts unless it is a database edit; a TBigStrExt counts only in a read-only view and outside a
// database edit.
bool IsBlobLike(TDutyForm *form, QWidget *editor)
{
    TFieldExt *ext = form->FieldExtOfControl(editor);
    if (!ext) return !AsDbEdit(editor);
    if (dynamic_cast<TBlobExt *>(ext) || dynamic_cast<TDiagramProxy *>(ext) ||
        dynamic_cast<TNodeFieldProxy *>(ext))
        return true;
    return dynamic_cast<TBigStrExt *>(ext) && form->IsReadOnlyView() && !AsDbEdit(editor);
}

bool HasShownEditor(TDutyForm *form, TDFLabel *label)
{
    QWidget *editor = label->Editor();
    // isHidden tells only of an explicit hide, so editors count even while the form itself is not
    // yet on screen.
    return editor && !editor->isHidden() && form->FieldOfControl(editor);
}

} // namespace

int TPageLayout::Margin(bool vertical) const
{
    int margin = 10;
    if (TDataNode *node = m_form->Node()) {
        if (TEditDialogInfo *info = EditDialogInfoOf(node))
            margin += vertical ? info->Indents()->Top() : info->Indents()->Left();
    }
    return margin;
}

int TPageLayout::LabelColumnWidth() const
{
    int width = 0;
    // Looks at every label that is not hidden, also those whose editor is not shown, so it can
    // exceed the column PlaceFields uses.
    for (TDFLabel *label : m_labels)
        if (!label->isHidden()) width = std::max(width, label->width());
    return width;
}

void TPageLayout::Layout()
{
    if (m_busy || !m_form->IsBound() || m_labels.isEmpty()) return;
    // Makes a nested call return at once while this pass moves widgets.
    m_busy = true;
    m_form->EndResize(false);
    TLayoutMetrics metrics;
    metrics.FormWidth = m_form->width();
    metrics.FormHeight = m_form->height();
    metrics.LeftMargin = Margin(false);
    metrics.TopMargin = Margin(true);
    metrics.VScrollWidth = m_form->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    metrics.HScrollHeight = metrics.VScrollWidth;
    metrics.HorzGap = m_horzGap;
    metrics.VertGap = m_vertGap;
    m_form->horizontalScrollBar()->setValue(0);
    m_form->verticalScrollBar()->setValue(0);

    std::vector<TLayoutSlot> items;
    // Runs parallel to items: index i in both means the same field. Labels without a shown editor
    // enter neither, so they take no space and the last slot is the last shown editor.
    QList<TDFLabel *> placed;
    for (TDFLabel *label : m_labels) {
        if (!HasShownEditor(m_form, label)) continue;
        QWidget *editor = label->Editor();
        TLayoutSlot slot;
        slot.LabelVisible = !label->isHidden();
        slot.LabelSize = label->size();
        slot.Editor = editor->geometry();
        slot.BlobLike = IsBlobLike(m_form, editor);
        TFieldExt *ext = m_form->FieldExtOfControl(editor);
        slot.ForcesNewRow = (ext && (ext->IsBlob() || ext->IsGraphic())) || !AsDbEdit(editor);
        if (TFieldWinStyle *style = m_form->WindowStyleOf(ext)) {
            slot.FitPage = style->FitPage();
            slot.StyleWidth = style->Width();
            slot.StyleHeight = style->Height();
        }
        items.push_back(slot);
        placed << label;
    }
    PlaceFields(m_kind, metrics, items);
    int right = 0, bottom = 0;
    for (qsizetype i = 0; i < placed.size(); ++i) {
        TDFLabel *label = placed[i];
        if (!label->isHidden()) label->move(items[size_t(i)].LabelPos);
        label->Editor()->setGeometry(items[size_t(i)].Editor);
        right = std::max({right, label->geometry().right(), items[size_t(i)].Editor.right()});
        bottom = std::max({bottom, label->geometry().bottom(), items[size_t(i)].Editor.bottom()});
    }
    // The page grows with its content; the scroll area scrolls over what does not fit.
    QWidget *page = m_form->Page();
    const QSize viewport = m_form->viewport()->size();
    // QRect::right() and bottom() name the last pixel inside, hence the extra 1: an editor at 10
    // with width 364 has right 373, and the page needs 384. The page is never smaller than the
    // viewport.
    page->resize(std::max(viewport.width(), right + metrics.LeftMargin + 1),
                 std::max(viewport.height(), bottom + metrics.TopMargin + 1));
    m_busy = false;
}

QWidget *TPageLayout::EditorOfField(TField *field) const
{
    // Without this test a null field would match any editor for which FieldOfControl returns null.
    if (!field) return nullptr;
    for (TDFLabel *label : m_labels) {
        QWidget *editor = label->Editor();
        if (editor && !editor->isHidden() && m_form->FieldOfControl(editor) == field) return editor;
    }
    return nullptr;
}

bool TPageLayout::IsLastEditor(QWidget *control) const
{
    for (qsizetype i = m_labels.size() - 1; i >= 0; --i)
        if (HasShownEditor(m_form, m_labels[i])) return m_labels[i]->Editor() == control;
    return false;
}

int TPageLayout::CurrentIndex() const
{
    QWidget *current = m_form->CurrentEditor();
    // Needed because a label without an editor would otherwise compare equal to a null current
    // editor.
    if (!current) return -1;
    for (qsizetype i = 0; i < m_labels.size(); ++i)
        if (m_labels[i]->Editor() == current) return int(i);
    return -1;
}

bool TPageLayout::Editable(TDFLabel *label) const
{
    QWidget *editor = label->Editor();
    if (!editor || editor->isHidden()) return false;
    TFieldExt *ext = m_form->FieldExtOfControl(editor);
    return ext && ext->CanModify();
}

QWidget *TPageLayout::NextEditable() const
{
    // With no current editor the index is -1, so the search starts at the first label.
    for (qsizetype i = CurrentIndex() + 1; i < m_labels.size(); ++i)
        if (Editable(m_labels[i])) return m_labels[i]->Editor();
    return nullptr;
}

QWidget *TPageLayout::PrevEditable() const
{
    const int current = CurrentIndex();
    if (current < 0) return nullptr;
    for (int i = current - 1; i >= 0; --i)
        if (Editable(m_labels[i])) return m_labels[i]->Editor();
    return nullptr;
}

QWidget *TPageLayout::PriorEditor() const
{
    // With no current editor the loop starts at -2 and never runs. Unlike PrevEditable, this
    // accepts editors that cannot be changed.
    for (int i = CurrentIndex() - 1; i >= 0; --i) {
        QWidget *editor = m_labels[i]->Editor();
        if (editor && !editor->isHidden()) return editor;
    }
    return nullptr;
}

void TPageLayout::FreeAll()
{
    // takeLast removes the pointer before the delete, so the list never holds a label that is
    // being destroyed.
    if (!m_form->IsBound()) return;
    while (!m_labels.isEmpty()) delete m_labels.takeLast();
}
