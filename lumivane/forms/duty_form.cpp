/*
 * Builds a scrolling form of labels and editors for the current record of a data set and keeps it
 * in step with that data set's state. The outer link reports changes to the form, which rebinds
 * when the data set changes and rebuilds when editing starts or ends; the editors themselves hang
 * on a private source, m_ownSource. Rebuilding runs from Clear through AddField to the layout,
 * inside BeginUpdate and EndUpdate. Flags such as m_rebinding, m_clearing and m_focusingDefault
 * stop the callbacks that these steps set off from starting the same work again.
 */
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/object_site.h"

#include "lumivane/designer/input_dialogs.h"
#include "lumivane/forms/calculator.h"
#include "lumivane/controls/text_printing.h"
#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/db_ole_box.h"
#include "lumivane/forms/field_controls.h"
#include "lumivane/forms/nested_grid.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/forms/form_menus.h"
#include "lumivane/forms/form_printing.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/forms/list_pickers.h"
#include "lumivane/forms/stretch_handle.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/controls/cell_drawing.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/drawn_fields.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/views/view_state.h"
#include "platform/db/fields.h"
#include "platform/graphics/graphics.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

// ---- the form's link -----------------------------------------------------------------------------

class TFormDataLink : public TDataLink {
public:
    explicit TFormDataLink(TDutyForm *form) : m_form(form) {}

protected:
    // The form compares data sets before it acts, so a repeated notice for the same active data
    // set costs nothing.
    void ActiveChanged() override { m_form->LinkActiveChanged(); }
    void EditingChanged() override { m_form->LinkEditingChanged(); }
    void LayoutChanged() override { m_form->LinkLayoutChanged(); }
    // Moving to another record needs no work here, since the editors follow the data through their
    // own links to m_ownSource.
    void DataSetChanged() override {}

private:
    // Not owned: the form owns this link and so outlives it.
    TDutyForm *m_form;
};

namespace {

// Name of the dynamic property in which AddField stores the field's address and from which
// FieldOfControl reads it back.
const char *const kFieldTag = "lvField";

// The label font of a field's window style.
QFont TitleQFont(TFieldWinStyle *style)
{
    const TFontInfo *info = style->TitleFont();
    QFont font(info->Name());
    // The sign of the height is dropped and the result is at least 1, because Qt rejects a pixel
    // size of 0: a height of -13 gives 13 pixels and 0 gives 1.
    font.setPixelSize(std::max(1, std::abs(int(info->Height()))));
    font.setBold(info->Style().Contains(fsBold));
    font.setItalic(info->Style().Contains(fsItalic));
    return font;
}

bool IsNumericField(TField *field)
{
    // A null field counts as ftUnknown and so as not numeric.
    switch (field ? field->DataType() : ftUnknown) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftAutoInc:
        case ftLargeint:
        case ftFMTBcd:
            return true;
        default:
            return false;
    }
}

} // namespace

// ---- TDFLabel ----------------------------------------------------------------------------------

TDFLabel::TDFLabel(TDutyForm *form, QWidget *parent) : TMyLabel(parent), m_form(form)
{
    // The label enters itself in the layout's list. The order of creation is thus the order in
    // which the form's loops and the arrow keys meet the editors.
    SetTransparent(true);
    m_form->PageLayout().Labels().append(this);
}

// The label owns its editor: deleting the label takes it off the layout's list and deletes the
// editor too. Code that walks Labels() must therefore not delete labels on the way.
TDFLabel::~TDFLabel()
{
    m_form->PageLayout().Labels().removeOne(this);
    delete FocusControl();
}

bool TDFLabel::IsComplete() const
{
    // An optional field is complete whatever it holds. For a required one the editor's present
    // content decides, not the field's stored value, so text still being typed counts. An editor
    // that is no line edit, memo or picture counts as unfilled.
    QWidget *editor = Editor();
    TFieldExt *ext = m_form->FieldExtOfControl(editor);
    if (ext && ext->Field() && !ext->IsRequired()) return true;
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) return !edit->text().isEmpty();
    if (auto *memo = dynamic_cast<TDFDBRichEdit *>(editor)) return !memo->document()->isEmpty();
    if (auto *scroller = dynamic_cast<TImageScroller *>(editor))
        return !scroller->Image()->IsPictureEmpty();
    return false;
}

void TDFLabel::paintEvent(QPaintEvent *event)
{
    TMyLabel::paintEvent(event);
    // The dotted frame marks the label of the current editor; SetCurrentControl asks for the
    // repaint when that changes.
    if (!Editor() || m_form->CurrentEditor() != Editor()) return;
    QPainter painter(this);
    painter.setPen(QPen(Qt::white, 1, Qt::DotLine));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TDFLabel::mousePressEvent(QMouseEvent *event)
{
    // While this flag is up, focusInEvent of the form does not pick a default field, which would
    // compete with the editor whose label was clicked.
    m_form->SetLabelClick(true);
    QWidget *editor = Editor();
    if (editor && !editor->hasFocus() && editor->isEnabled() && editor->isVisible())
        editor->setFocus(Qt::MouseFocusReason);
    m_form->SetLabelClick(false);
    TMyLabel::mousePressEvent(event);
}

// ---- TDutyForm ---------------------------------------------------------------------------------

TDutyForm::TDutyForm(QWidget *parent)
    : QScrollArea(parent), m_ownSource(std::make_unique<TDataSource>()),
      m_link(std::make_unique<TFormDataLink>(this))
{
    // Drawn fields paint their pictures with the control kit's painters.
    InstallCellDrawingServices();
    // The page is parented to the scroll area by setWidget, while the stretch handle gets no
    // parent here and is deleted in the destructor. The page keeps its own size instead of
    // following the viewport, so a long form scrolls.
    setObjectName(QStringLiteral("DutyForm"));
    setFocusPolicy(Qt::StrongFocus);
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("DutyPage"));
    setWidget(m_page);
    setWidgetResizable(false);
    m_handle = new TStretchHandle;
    m_handle->SetGridX(2);
    m_handle->SetGridY(2);
    // The layout waits for the next turn of the event loop, so the handle finishes its own event
    // first. With the form as the timer's context, a form deleted meanwhile gets no call.
    m_handle->OnPost = [this](QWidget *) { QTimer::singleShot(0, this, [this] { Relayout(); }); };
    verticalScrollBar()->setSingleStep(16);
    horizontalScrollBar()->setSingleStep(16);
    m_menus = std::make_unique<TDutyFormMenu>(this);
    m_menus->AttachForm();
}

// The labels must go here and not with the child widgets of the base class: ~TDFLabel still uses
// the form's layout, a member that is already destroyed by the time the base class deletes its
// children.
TDutyForm::~TDutyForm()
{
    // IsBound answers false from here on, and with the handlers emptied the teardown below reports
    // nothing to the form's owner.
    m_unbinding = true;
    OnRequiredFilled = nullptr;
    OnRequiredMissing = nullptr;
    OnFieldEnter = nullptr;
    OnFieldExit = nullptr;
    AfterClear = nullptr;
    m_current = nullptr;
    // The handle goes before the editors, one of which it may be attached to.
    delete m_handle;
    m_menus.reset();
    while (!m_layout.Labels().isEmpty()) delete m_layout.Labels().takeLast();
    m_link->SetDataSource(nullptr);
}

TDataSource *TDutyForm::DataSource() const
{
    return m_link->DataSource();
}

TDataSet *TDutyForm::LinkDataSet() const
{
    // A closed data set reads as null, just like no data set. Closing therefore looks like a
    // change to LinkActiveChanged and empties the form.
    return m_link->Active() ? m_link->DataSet() : nullptr;
}

void TDutyForm::SetDataSource(TDataSource *source)
{
    // Giving a field the focus may run code that sets the source again; such a call is ignored.
    if (m_focusingDefault) return;
    m_link->SetDataSource(source);
    // Assigning the source may already have rebound the form through the link's notice. If it did
    // not, the two data sets still differ and the rebinding is done here.
    if (LinkDataSet() != m_ownSource->DataSet()) LinkActiveChanged();
}

// Lets the data set go and empties the form. If rebinding to nothing fails, the form is still
// cleared before the error passes on, so no editors stay behind.
void TDutyForm::Unbind()
{
    if (m_unbinding) return;
    if (!m_viewOnly) {
        try {
            CloseDropDown();
        } catch (...) {
            // The drop-down goes with the binding; unbinding goes on.
        }
    }
    try {
        m_link->SetDataSource(nullptr);
        LinkActiveChanged();
    } catch (...) {
        Clear();
        throw;
    }
}

void TDutyForm::LinkActiveChanged()
{
    // The data set in m_ownSource is the one the form was last built for; comparing against it
    // tells a real change from a repeated notice.
    if (LinkDataSet() != m_ownSource->DataSet() && !m_focusingDefault) Rebind();
}

// Moves the form from its old data set to the linked one. The flag stops a nested call, because
// changing sources and building editors can raise further link notices.
void TDutyForm::Rebind()
{
    if (m_rebinding) return;
    m_rebinding = true;
    BeginUpdate();
    try {
        // Clear comes first, while m_node still names the old node: IsBound needs a node, and
        // without one Clear would leave the old editors standing.
        Clear();
        if (TDataSet *ds = LinkDataSet()) {
            m_node = GetOwningDataNode(ds);
            m_ownSource->SetDataSet(ds);
            // Forced, because the BeginUpdate above makes MayRebuild answer false.
            Rebuild(true);
        } else {
            m_node = nullptr;
            m_ownSource->SetDataSet(nullptr);
        }
    } catch (...) {
        EndUpdate();
        m_rebinding = false;
        throw;
    }
    EndUpdate();
    m_rebinding = false;
}

void TDutyForm::LinkEditingChanged()
{
    // Browsing and editing use different editor classes and different sets of fields, so a change
    // between them needs new editors and not just other flags on the old ones.
    if (!m_viewOnly && !m_dialogHosted && MayRebuild() && m_link->Active()) Rebuild(false);
}

// Tries the cheapest answer first. An unbound form, or one whose node is in nsSelectionNotify, is
// just repainted; changed captions are replaced in place; a rebuild follows when no caption
// changed and the record is not being edited, so that an edit in progress keeps its editors.
void TDutyForm::LinkLayoutChanged()
{
    if (!IsBound()) {
        update();
        return;
    }
    if (m_node && m_node->HasNodeState(nsSelectionNotify)) {
        update();
        return;
    }
    if (!UpdateLabelTexts() && !IsEditing()) Rebuild(false);
}

void TDutyForm::SetViewOnly(bool value)
{
    // Line edits and memos become read-only and stay enabled, so their text can still be selected;
    // other editors, pictures apart, are disabled. The change is made on the existing editors
    // without a rebuild.
    m_viewOnly = value;
    if (!IsReadOnlyView()) return;
    for (TDFLabel *label : m_layout.Labels()) {
        QWidget *editor = label->Editor();
        if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->setReadOnly(true);
        else if (auto *memo = dynamic_cast<TDFDBRichEdit *>(editor))
            memo->setReadOnly(true);
        else if (dynamic_cast<TImageScroller *>(editor))
            continue; // a picture only changes while the record is edited
        else if (editor)
            editor->setEnabled(false);
    }
}

void TDutyForm::SetFormLayout(TFormLayout value)
{
    if (value == m_layout.Kind()) return;
    // The choice is stored in the style for the node's present data state, from which Rebuild
    // reads the layout back; otherwise the next rebuild would undo it.
    if (IsNodeReady())
        if (TFormStyle *style = FormStyleOf(m_node, m_node->GetDataState()))
            style->SetLayout(value);
    m_layout.SetKind(value);
    m_layout.Layout();
}

bool TDutyForm::BoldSelect() const
{
    TFormSetup *setup = m_node ? FormSetupOf(m_node) : nullptr;
    // Without a node or a setup, bold selection is on.
    return setup ? setup->BoldSelect() : true;
}

// ---- predicates ----------------------------------------------------------------------------------

bool TDutyForm::IsEditing() const
{
    if (m_viewOnly) return false;
    TDataSet *ds = LinkDataSet();
    if (!ds) return false;
    const TDataSetState state = ds->State();
    // dsSetKey counts as editing here, although AddField makes no editors in that state.
    return state == dsEdit || state == dsInsert || state == dsSetKey;
}

bool TDutyForm::IsNodeReady() const
{
    return m_node && m_node->IsReady();
}

bool TDutyForm::IsBound() const
{
    // The bus, the node and a form not being torn down are all needed; Clear and Rebuild do
    // nothing without them.
    return m_bus && m_node && !IsShuttingDown() && !m_unbinding;
}

bool TDutyForm::MayRebuild() const
{
    // False inside any BeginUpdate, during Clear and during UndoAll. This keeps a notice raised by
    // those steps from freeing the editors they are still working on; a forced rebuild passes over
    // it.
    return !m_clearing && !m_undoingAll && m_updateCount == 0;
}

bool TDutyForm::RequiredFilled() const
{
    // False outside editing, so a false answer does not by itself mean that a value is missing.
    // With no labels at all an edited record counts as filled.
    if (!IsEditing()) return false;
    for (TDFLabel *label : m_layout.Labels()) {
        try {
            if (!label->IsComplete()) return false;
        } catch (...) {
            // A value that cannot be read is not filled.
            return false;
        }
    }
    return true;
}

bool TDutyForm::HasEditableFields() const
{
    // m_editableCount is raised by AddField for each extension that can be modified and set back
    // to 0 by Clear.
    return !m_layout.Labels().isEmpty() && m_editableCount > 0;
}

bool TDutyForm::CanUndoAll() const
{
    return IsNodeReady() && IsEditing() && HasEditableFields();
}

bool TDutyForm::AnyRequired() const
{
    for (TDFLabel *label : m_layout.Labels())
        if (TFieldExt *ext = FieldExtOfControl(label->Editor()); ext && ext->IsRequired())
            return true;
    return false;
}

bool TDutyForm::AnyReadOnlyExt() const
{
    for (TDFLabel *label : m_layout.Labels())
        if (TFieldExt *ext = FieldExtOfControl(label->Editor()); ext && ext->IsReadOnly())
            return true;
    return false;
}

bool TDutyForm::AnyReadOnlyField() const
{
    for (TDFLabel *label : m_layout.Labels())
        if (TField *field = FieldOfControl(label->Editor()); field && field->ReadOnly())
            return true;
    return false;
}

bool TDutyForm::ShowsMember(TFieldShow member) const
{
    return IsNodeReady() && m_node->Data()->EditShow().Contains(member);
}

bool TDutyForm::CanChangeCurrentField() const
{
    // Three separate locks must all be open: the form is editing, the extension is not read-only,
    // and the field itself accepts changes.
    TFieldExt *ext = FieldExtOfControl(m_current);
    return IsEditing() && ext && !ext->IsReadOnly() && ext->Field() && ext->Field()->CanModify();
}

// ---- building ------------------------------------------------------------------------------------

void TDutyForm::BeginUpdate()
{
    // Calls nest, and the outermost one alone hides the page and notes the focus. The focus must
    // be read before the page is hidden, since a hidden editor loses it.
    if (++m_updateCount > 1) return;
    m_hadFocus = hasFocus() || (m_current && m_current->hasFocus());
    setUpdatesEnabled(false);
    m_page->hide();
}

void TDutyForm::EndUpdate()
{
    // An EndUpdate too many is ignored, so the count cannot fall below 0.
    if (m_updateCount == 0) return;
    if (--m_updateCount > 0) return;
    m_page->show();
    setUpdatesEnabled(true);
    // A form without labels is disabled. Otherwise a focus held before the update returns to the
    // form, and focusInEvent passes it on to a default field if no editor is current.
    setEnabled(!m_layout.Labels().isEmpty());
    if (isEnabled() && m_hadFocus) setFocus();
}

void TDutyForm::Clear()
{
    // The count is reset even when the early return below leaves nothing else to do.
    m_editableCount = 0;
    if (!IsBound() || m_layout.Labels().isEmpty()) return;
    m_clearing = true;
    try {
        SetCurrentControl(nullptr);
        // The handle lets go of its control before FreeAll deletes it. No layout is asked for, as
        // the labels are about to vanish.
        EndResize(false);
        horizontalScrollBar()->setValue(0);
        verticalScrollBar()->setValue(0);
        m_layout.FreeAll();
    } catch (...) {
        m_clearing = false;
        if (!m_unbinding) throw;
    }
    m_clearing = false;
    // Runs when editors were really removed; a form that was already empty returns above without
    // it.
    if (AfterClear) AfterClear(this);
}

// Replaces every editor by a new one for the present state. Without force it respects MayRebuild;
// with a node that is not ready or a closed data set the form simply stays empty.
void TDutyForm::Rebuild(bool force)
{
    if (!IsBound() || !(force || MayRebuild())) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Cleared here and set again by AddField when a style asks for it, so a fitting field that has
    // gone leaves no trace.
    m_fitPage = false;
    BeginUpdate();
    try {
        Clear();
        if (IsNodeReady() && m_link->Active()) {
            if (TFormStyle *style = FormStyleOf(m_node, LinkDataSet()->State())) {
                m_layout.SetKind(style->Layout());
                QPalette pal = palette();
                pal.setColor(QPalette::Window,
                             ColorToQColor(style->Color() == clDefault ? TColor(clBtnFace)
                                                                       : style->Color()));
                m_page->setPalette(pal);
                m_page->setAutoFillBackground(true);
            }
            BuildEditors();
            // ApplyVisibility lays the form out itself when it changed something, so the layout
            // runs once in either case.
            if (!ApplyVisibility()) m_layout.Layout();
        }
    } catch (...) {
        EndUpdate();
        QApplication::restoreOverrideCursor();
        throw;
    }
    EndUpdate();
    QApplication::restoreOverrideCursor();
}

void TDutyForm::BuildEditors()
{
    TDataSet *ds = LinkDataSet();
    try {
        // The extensions are gathered before any editor is made, so the loop that makes editors
        // and runs load tasks does not walk the data set's own field list. Without m_fieldNames
        // the fields come in data set order, else in the order of the names; a field or name
        // without an extension is passed over.
        QList<TFieldExt *> exts;
        if (m_fieldNames.isEmpty()) {
            for (TField *field : ds->Fields())
                if (TFieldExt *ext = m_node->FindFieldExt(field)) exts << ext;
        } else {
            for (const QString &name : m_fieldNames)
                if (TFieldExt *ext = m_node->FindFieldExtByName(name)) exts << ext;
        }
        for (TFieldExt *ext : exts) AddField(ext);
    } catch (...) {
        // A form that could not be built lets its data set go instead of staying half filled.
        Unbind();
        throw;
    }
    CheckRequired();
}

// Makes the editor and the label of one field and ties them together. Fields that the state or
// their own settings rule out return early and leave nothing behind. The editor must be tagged and
// attached to the label before the caption is set, because UpdateLabelText finds the field through
// the editor.
void TDutyForm::AddField(TFieldExt *ext)
{
    TField *field = ext->Field();
    if (!field) return;
    // Glyph and Gantt fields are drawn in grids only.
    if (dynamic_cast<TGlyphField *>(field) || dynamic_cast<TGanttField *>(field)) return;
    const TDataSetState state = LinkDataSet()->State();
    // A field named in m_fieldNames is shown even when it is marked invisible.
    if (!field->Visible() && m_fieldNames.isEmpty()) return;
    // Calculated fields appear while browsing and are left out during an edit or insert.
    const bool stateShows =
        state == dsBrowse || ((state == dsEdit || state == dsInsert) && !field->Calculated());
    if (!stateShows) return;
    QWidget *editor = nullptr;
    try {
        editor = CreateEditor(ext, field);
    } catch (...) {
        // A field whose editor cannot be made is left out of the form.
        delete editor;
        return;
    }
    if (!editor) return;
    ext->SetEditControl(nullptr);
    if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
        // The extension is given a way to read the text and not the widget. The guarded pointer
        // turns null when a rebuild deletes the editor, and the reader then answers an empty
        // string.
        QPointer<QLineEdit> guard(edit);
        ext->SetEditControl(nullptr, [guard] { return guard ? guard->text() : QString(); });
        if (auto *plain = dynamic_cast<TPlainExt *>(ext)) {
            // The editor's own limit wins over the field's size: a limit of 12 on a field of size
            // 30 gives 12, a limit of 0 gives 30. When both are 0 the length stays as it is.
            const int limit =
                plain->Editor()->MaxLength() > 0 ? plain->Editor()->MaxLength() : field->Size();
            if (limit > 0) edit->setMaxLength(limit);
        }
    }
    TFieldWinStyle *style = ext->GetWindowStyle();
    // One such field is enough to make resizeEvent lay the form out at every resize.
    if (style && style->FitPage()) m_fitPage = true;

    auto *label = new TDFLabel(this, m_page);
    // Parked above the page's top edge until the layout places it, so it does not show up in the
    // corner.
    label->move(0, -10 * std::max(label->height(), 1));
    label->setVisible(!(style && style->HideTitle()));
    if (style) {
        label->setFont(TitleQFont(style));
        label->SetTransparent(!style->TitleOpaque());
        label->SetColor(ColorToQColor(style->TitleColor()));
        // An editor of a colour of its own.
        if (style->Color() != clWindow) {
            QPalette pal = editor->palette();
            pal.setColor(QPalette::Base, ColorToQColor(style->Color()));
            editor->setPalette(pal);
        }
    }
    // Needed for editors such as the image scroller or the nested grid, which FieldOfControl
    // cannot ask for their field. The tag is a bare address, so it holds good no longer than the
    // field itself.
    editor->setProperty(kFieldTag, QVariant::fromValue(reinterpret_cast<quintptr>(field)));
    editor->setToolTip(ext->Hint().left(64));
    // From here the label owns the editor and deletes it.
    label->SetFocusControl(editor);
    m_menus->AttachLabel(label);
    m_menus->AttachEditor(editor);
    UpdateLabelText(label);
    label->AdjustBounds();
    if (ext->CanModify()) ++m_editableCount;
    // The field's load task sees its editor made.
    FireTask(ext->Task(fteOnLoad), ext);
}

// Chooses the kind of editor. For blobs the field's data type decides first and the extension's
// media type second; a blob that fits neither gives null, and AddField then leaves the field out.
// The other fields go by their class, with CreateFieldEditor as the last resort.
QWidget *TDutyForm::CreateEditor(TFieldExt *ext, TField *field)
{
    if (field->IsBlob()) {
        auto *blob = dynamic_cast<TBlobExt *>(ext);
        const TBlobMediaType media = blob ? blob->MediaType() : bmtUnknown;
        switch (field->DataType()) {
            case ftGraphic:
            case ftTypedBinary:
                return CreateImageEditor(ext, field);
            case ftParadoxOle:
            case ftDBaseOle:
                return CreateDocumentEditor(this, m_page, ext, field, m_ownSource.get());
            case ftMemo:
            case ftFmtMemo:
                // Rich text is shown as its plain text.
                return CreateMemoEditor(ext, field);
            default:
                break;
        }
        if (media == bmtMMedia || media == bmtOle)
            return CreateDocumentEditor(this, m_page, ext, field, m_ownSource.get());
        if (media == bmtObject) return CreateObjectSite(m_page, ext, field, m_ownSource.get());
        if (media == bmtBinary || media == bmtZQMObject) return CreateFieldEditor(ext, field);
        return nullptr;
    }
    // In a read-only view a long string gets a memo, which can show several lines at once.
    if (dynamic_cast<TBigStrExt *>(ext) && IsReadOnlyView()) return CreateMemoEditor(ext, field);
    if (ext->IsGraphic() || IsDrawnField(field)) return CreateImageEditor(ext, field);
    if (auto *link = dynamic_cast<TDataNodeField *>(field)) return CreateNestedGrid(ext, link);
    return CreateFieldEditor(ext, field);
}

// Like the other makers below, it deletes its half-made widget and rethrows on an error, so
// AddField receives either a finished editor or none.
QWidget *TDutyForm::CreateNestedGrid(TFieldExt *ext, TDataNodeField *field)
{
    auto *grid = new TNestedGrid(this, m_page);
    try {
        grid->setObjectName(NestedGridName(ext));
        grid->move(0, -2 * grid->height());
        // A stored size counts when both numbers are above 0. DefaultSize writes zeros to bring
        // back the size the widget is made with.
        TFieldWinStyle *style = ext->GetWindowStyle();
        if (style && style->Width() > 0 && style->Height() > 0)
            grid->resize(style->Width(), style->Height());
        grid->SetNodeField(field);
        grid->Bind();
    } catch (...) {
        delete grid;
        throw;
    }
    return grid;
}

QWidget *TDutyForm::CreateMemoEditor(TFieldExt *ext, TField *field)
{
    auto *memo = new TDFDBRichEdit(this, m_page);
    try {
        auto *blob = dynamic_cast<TBlobExt *>(ext);
        // Formatted text is kept for the media type bmtRichText; an extension that is no blob, or
        // a blob of another type, gives a plain text memo.
        memo->SetPlainTextMode(!blob || blob->MediaType() != bmtRichText);
        memo->setObjectName(QStringLiteral("Memo_") + field->FieldName());
        memo->move(0, -2 * memo->height());
        TFieldWinStyle *style = ext->GetWindowStyle();
        if (style && style->Width() > 0 && style->Height() > 0)
            memo->resize(style->Width(), style->Height());
        // The source is set before the field name, and FieldSetup comes last, once the memo can
        // reach its field.
        memo->SetDataSource(m_ownSource.get());
        memo->SetDataField(field->FieldName());
        memo->FieldSetup();
    } catch (...) {
        delete memo;
        throw;
    }
    return memo;
}

QWidget *TDutyForm::CreateImageEditor(TFieldExt *ext, TField *field)
{
    auto *scroller = new TImageScroller(this, m_page);
    try {
        scroller->setObjectName(QStringLiteral("Image_") + field->FieldName());
        scroller->move(0, -2 * scroller->height());
        TFieldWinStyle *style = ext->GetWindowStyle();
        if (style && style->Width() > 0 && style->Height() > 0)
            scroller->resize(style->Width(), style->Height());
        TDFDBImage *image = scroller->Image();
        // Centring and stretching are set before the source, so the first picture that arrives is
        // already shown the right way.
        if (auto *blob = dynamic_cast<TBlobExt *>(ext)) {
            image->SetCenter(blob->Center());
            image->SetStretch(blob->Stretch());
        }
        image->SetDataSource(m_ownSource.get());
        image->SetDataField(field->FieldName());
    } catch (...) {
        delete scroller;
        throw;
    }
    return scroller;
}

// Makes a one-line editor. While browsing, or for a field that can neither be modified nor
// pseudo-edited, it is a plain TDutyEdit; during an edit the extension's edit kind selects a list,
// a dialog or a combo editor.
QWidget *TDutyForm::CreateFieldEditor(TFieldExt *ext, TField *field)
{
    TBaseDbEdit *editor = nullptr;
    if (!IsEditing() || (!ext->CanModify() && !ext->PseudoEdit())) {
        editor = new TDutyEdit(this, m_page);
    } else {
        switch (ext->GetEditKind()) {
            case 1: {
                // For kind 1 the data set decides: any class but TClientTable gets the automatic
                // list, a client table on a file data set the list of distinct values, and other
                // client tables the lookup list.
                TDataSet *ds = m_node->DataSet();
                if (!dynamic_cast<TClientTable *>(ds))
                    editor = new TDbAutoList(this, m_page);
                else if (m_node->IsFileDataSet())
                    editor = new TDbDistinctList(this, m_page);
                else
                    editor = new TDbLookupList(this, m_page);
                break;
            }
            case 2:
                if (dynamic_cast<TBlobExt *>(ext))
                    editor = new TBlobEdit(this, m_page);
                else
                    editor = new TDbEditDlg(this, m_page);
                break;
            case 3:
                editor = new TDbLookupList(this, m_page);
                break;
            case 4:
                editor = new TDbStrCombo(this, m_page);
                break;
            default:
                editor = new TDutyEdit(this, m_page);
                break;
        }
    }
    try {
        editor->setObjectName(QStringLiteral("Edit_") + field->FieldName());
        editor->move(0, -2 * editor->height());
        TFieldWinStyle *style = ext->GetWindowStyle();
        editor->SetDataSource(m_ownSource.get());
        editor->SetDataField(field->FieldName());
        editor->FieldSetup();
        // Just the width comes from the style; the height stays the editor's own, unlike for
        // memos, pictures and grids.
        if (!style || style->Width() <= 0)
            editor->DefaultWidth();
        else
            editor->resize(style->Width(), editor->height());
        // Binding and setup may have put text into the editor; that must not count as a change by
        // the user.
        editor->setModified(false);
    } catch (...) {
        delete editor;
        throw;
    }
    return editor;
}

bool TDutyForm::UpdateLabelText(TDFLabel *label)
{
    TFieldExt *ext = FieldExtOfControl(label->Editor());
    TField *field = FieldOfControl(label->Editor());
    if (!field) return false;
    // The mark shows what may be done with the field during an edit: # for a read-only extension,
    // * for a required one, @ for a field that refuses changes. The first match wins. A required
    // field labelled City reads "* City : " while editing and " City : " while browsing.
    QString mark = QStringLiteral(" ");
    if (IsEditing() && ext) {
        if (ext->IsReadOnly())
            mark = QStringLiteral("# ");
        else if (ext->IsRequired())
            mark = QStringLiteral("* ");
        else if (!field->CanModify())
            mark = QStringLiteral("@ ");
    }
    const QString text = mark + field->DisplayLabel() + QStringLiteral(" : ");
    // The answer says whether the caption really changed; LinkLayoutChanged relies on it to choose
    // between a relayout and a rebuild.
    if (label->Caption() == text) return false;
    label->SetCaption(text);
    return true;
}

bool TDutyForm::UpdateLabelTexts()
{
    bool changed = false;
    // UpdateLabelText stands on the left of the || so that it runs for every label; the other way
    // round it would be skipped after the first change.
    for (TDFLabel *label : m_layout.Labels()) changed = UpdateLabelText(label) || changed;
    if (changed) m_layout.Layout();
    return changed;
}

// Shows or hides editors by the node's EditShow settings, without making new ones. Outside editing
// all of them are shown. It answers true when something changed and the layout has therefore
// already run.
bool TDutyForm::ApplyVisibility()
{
    bool changed = false;
    const TEditShows show = m_node ? m_node->Data()->EditShow() : TEditShows{esRobot};
    const bool editing = IsEditing();
    for (TDFLabel *label : m_layout.Labels()) {
        QWidget *editor = label->Editor();
        TFieldExt *ext = FieldExtOfControl(editor);
        if (!editor || !ext || !ext->Field()) continue;
        bool visible = true;
        if (editing) {
            TField *field = ext->Field();
            // With esRobot alone, a field that is itself read-only is hidden, while one whose
            // extension is read-only stays. Adding esReqOnly hides every field that is not
            // required as well.
            const bool hidden =
                (show.Contains(esReqOnly) && !ext->IsRequired()) ||
                (field->ReadOnly() && !show.Contains(esReadOnly)) ||
                (!field->ReadOnly() && ext->IsReadOnly() && !show.Contains(esRobot));
            visible = !hidden;
        }
        // isHidden is the widget's own flag. isVisible would not do, because it is false for every
        // editor while BeginUpdate keeps the page hidden.
        if (editor->isHidden() == visible) {
            editor->setVisible(visible);
            changed = true;
        }
        TFieldWinStyle *style = ext->GetWindowStyle();
        label->setVisible(visible && !(style && style->HideTitle()));
    }
    if (changed) m_layout.Layout();
    return changed;
}

// Tells the owner whether the required fields are filled, through one of two handlers. It is
// silent during updates, clearing and undoing, when the editors' contents are not settled.
void TDutyForm::CheckRequired()
{
    if (!MayRebuild() || !IsEditing()) return;
    if (RequiredFilled()) {
        if (OnRequiredFilled) OnRequiredFilled(this);
    } else if (OnRequiredMissing) {
        OnRequiredMissing(this);
    }
}

void TDutyForm::Relayout()
{
    m_layout.Layout();
    if (m_current) ensureWidgetVisible(m_current);
}

// Gathers several requests into one layout on the next turn of the event loop. Requests made
// during a font change are dropped, since ChangeFontSize lays out at its end.
void TDutyForm::QueueRelayout()
{
    if (m_changingFonts || !isVisible() || m_relayoutQueued) return;
    m_relayoutQueued = true;
    QTimer::singleShot(0, this, [this] {
        // Lowered before the layout, so that a request raised by the layout itself can be queued
        // again.
        m_relayoutQueued = false;
        Relayout();
    });
}

void QueueRelayout(TDutyForm *form)
{
    if (form) form->QueueRelayout();
}

// ---- current editor ------------------------------------------------------------------------------

void TDutyForm::SetCurrentControl(QWidget *editor)
{
    if (editor) {
        // Set before the notices, because NotifyBus and the handlers read the current editor from
        // it.
        m_current = editor;
        CheckRequired();
        NotifyBus();
        if (OnFieldEnter) OnFieldEnter(this);
        for (TDFLabel *label : m_layout.Labels())
            if (label->Editor() == editor) label->update();
        return;
    }
    TDFLabel *focused = nullptr;
    // The label must be found while m_current still names its editor. During Clear the search is
    // skipped, as the labels are about to be deleted anyway.
    if (!m_clearing)
        for (TDFLabel *label : m_layout.Labels())
            if (m_current && label->Editor() == m_current) focused = label;
    m_current = nullptr;
    if (focused) focused->update();
    if (OnFieldExit) OnFieldExit(this);
}

void TDutyForm::NotifyBus()
{
    // An editor that takes the focus while the form lets its record go tells the bus nothing.
    if (!IsBound() || !m_current || m_rebinding || m_clearing || !LinkDataSet()) return;
    m_bus->SetActiveControl(m_current);
    m_bus->SelectDataSet(LinkDataSet());
    TField *field = FieldOfControl(m_current);
    // The field is remembered before the bus is told of it, so FocusDefaultField can return to it
    // after a rebuild.
    RememberField(field);
    if (TNodeViewState *state = ViewStateOf(m_node)) state->SetCurrentField(field);
    m_bus->SetCurrentField(field);
}

void TDutyForm::RememberField(TField *field)
{
    // During an edit the field is kept in the form alone; while browsing its index goes into the
    // node's form setup. The place in an edited record thus does not overwrite the one used for
    // browsing.
    if (IsEditing()) {
        m_rememberedField = field;
        return;
    }
    TDataSet *ds = LinkDataSet();
    if (!IsNodeReady() || !field || !ds) return;
    const int index = ds->Fields().IndexOf(field);
    if (index >= 0) FormSetupOf(m_node)->SetFieldIndex(index);
}

void TDutyForm::FocusField(int index)
{
    TDataSet *ds = LinkDataSet();
    // An index outside the list becomes a null field, as 5 does with five fields, and no
    // particular editor is then asked for.
    TField *field =
        ds && index >= 0 && index < ds->Fields().Count() ? ds->Fields()[index] : nullptr;
    FocusEditorOf(field);
}

void TDutyForm::FocusEditorOf(TField *field)
{
    // Prefers the field's own editor; if there is none, or it cannot take the focus, the first
    // shown and enabled editor in label order gets it. If none qualifies the focus stays where it
    // is.
    QWidget *editor = m_layout.EditorOfField(field);
    if (editor && editor->isEnabled() && editor->focusPolicy() != Qt::NoFocus) {
        editor->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (TDFLabel *label : m_layout.Labels()) {
        QWidget *e = label->Editor();
        if (e && !e->isHidden() && e->isEnabled() && e->focusPolicy() != Qt::NoFocus) {
            e->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
}

// Chooses where the focus goes when no editor is current. While browsing it is the index in the
// form setup, on the first edit or with force the setup's edit index, and on later edits the field
// that was last entered.
void TDutyForm::FocusDefaultField(bool force)
{
    if (m_unbinding || m_clearing || m_focusingDefault) return;
    // While this is set, SetDataSource and LinkActiveChanged do nothing, so handlers that run on a
    // focus change cannot rebind the form in the middle of it.
    m_focusingDefault = true;
    SetCurrentControl(nullptr);
    if (isVisible() && isEnabled() && IsNodeReady()) {
        TFormSetup *setup = FormSetupOf(m_node);
        if (!IsEditing()) {
            FocusField(setup->FieldIndex());
        } else if (force || !m_focusedOnce) {
            m_focusedOnce = true;
            FocusField(setup->EditFieldIndex());
        } else {
            FocusEditorOf(m_rememberedField);
        }
    }
    m_focusingDefault = false;
}

bool TDutyForm::NavigatorActive() const
{
    TFormNavigator *navigator = IsNodeReady() ? FormNavigatorOf(m_node) : nullptr;
    return navigator && navigator->HasAction();
}

void TDutyForm::FocusNextField()
{
    if (!MayRebuild() || IsShuttingDown() || !IsNodeReady()) return;
    TFormNavigator *navigator = FormNavigatorOf(m_node);
    QWidget *target =
        navigator->Motion() == fmForward ? m_layout.NextEditable() : m_layout.PrevEditable();
    if (target) {
        // A disabled target ends the move without a command; the final action is meant for the
        // case that no editor is left in the direction of motion.
        if (target->isEnabled()) target->setFocus(Qt::TabFocusReason);
        return;
    }
    int command = 0;
    if (navigator->FinalAction() == faDoIt) command = kFormCmdDoIt;
    if (navigator->FinalAction() == faApply) command = kFormCmdApply;
    if (command)
        QCoreApplication::postEvent(window(), new TFormMessageEvent(fmsgFormCommand, command));
}

void TDutyForm::PostCurrentEditor()
{
    if (!IsEditing()) return;
    // This reaches database edits alone; memos, pictures and grids are not touched.
    if (auto *edit = AsDbEdit(m_current)) edit->Link().UpdateRecord();
}

void TDutyForm::CloseDropDown()
{
    if (!IsBound()) return;
    auto *multi = dynamic_cast<TDbMultiEdit *>(m_current.data());
    if (multi && multi->IsDropped()) multi->CloseUp(false);
}

// ---- keys and mouse ------------------------------------------------------------------------------

bool TDutyForm::HandleFormKey(int key, Qt::KeyboardModifiers mods)
{
    // Keys from the numeric pad carry this modifier; with it left in, the tests against
    // Qt::NoModifier below would fail for them.
    mods &= ~Qt::KeypadModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    QScrollBar *v = verticalScrollBar();
    TDataSet *ds = LinkDataSet();
    // Record movement is offered while browsing only, so a key press cannot leave a record in the
    // middle of an edit.
    const bool recordKeys = m_recordKeys && ds && !IsEditing();
    if (ctrl && key == Qt::Key_PageDown) {
        v->setValue(v->maximum());
        return true;
    }
    if (ctrl && key == Qt::Key_PageUp) {
        v->setValue(0);
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
        !(mods & (Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier)) &&
        NavigatorActive()) {
        FocusNextField();
        return true;
    }
    if ((key == Qt::Key_Up || key == Qt::Key_Down) && !ctrl) {
        // The previous or next editor that takes the focus.
        const QList<TDFLabel *> &labels = m_layout.Labels();
        const int current = m_layout.CurrentIndex();
        const int step = key == Qt::Key_Up ? -1 : 1;
        // From index 2 of five labels, Down tries 3 and then 4 and stops at the first editor that
        // can take the focus. The key counts as used even when none is found.
        for (int i = current + step; i >= 0 && i < labels.size(); i += step) {
            QWidget *e = labels[i]->Editor();
            if (e && !e->isHidden() && e->isEnabled() && e->focusPolicy() != Qt::NoFocus) {
                e->setFocus(Qt::TabFocusReason);
                break;
            }
        }
        return true;
    }
    if (ctrl && (key == Qt::Key_Up || key == Qt::Key_Down)) {
        // The step is the 16 pixels set in the constructor: from 40, Ctrl+Up goes to 24. The
        // scroll bar keeps the value within its range.
        v->setValue(v->value() + (key == Qt::Key_Up ? -v->singleStep() : v->singleStep()));
        return true;
    }
    if (recordKeys && mods == Qt::NoModifier && key == Qt::Key_PageUp) {
        ds->Prior();
        return true;
    }
    if (recordKeys && mods == Qt::NoModifier && key == Qt::Key_PageDown) {
        ds->Next();
        return true;
    }
    if (recordKeys && ctrl && key == Qt::Key_End) {
        ds->Last();
        return true;
    }
    if (recordKeys && ctrl && key == Qt::Key_Home) {
        ds->First();
        return true;
    }
    return false;
}

void TDutyForm::keyPressEvent(QKeyEvent *event)
{
    // Handling a key can move the focus or the record, which may bring another key event back
    // here; the nested one is dropped.
    if (m_inKey) return;
    m_inKey = true;
    const bool handled = HandleFormKey(event->key(), event->modifiers());
    m_inKey = false;
    if (handled) return;
    const QString text = event->text();
    // Codes below 32 are control characters such as Tab or Escape. A printable key typed while
    // browsing goes to OnTextKey, and the owner decides what to do with it.
    if (!text.isEmpty() && text.at(0).unicode() >= 32 &&
        !(event->modifiers() & Qt::ControlModifier) && m_link->Active() && !IsEditing() &&
        OnTextKey) {
        OnTextKey(this, text.at(0));
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void TDutyForm::mousePressEvent(QMouseEvent *event)
{
    if (!m_current) FocusDefaultField(false);
    // A click on the form outside the handle ends a resize by hand and lays the form out with the
    // new size.
    EndResize(true);
    QScrollArea::mousePressEvent(event);
}

void TDutyForm::mouseReleaseEvent(QMouseEvent *event)
{
    // A double click is reported when the button comes up, so the handler does not run with the
    // button still down.
    if (m_pendingDblClick) {
        m_pendingDblClick = false;
        if (OnDblUp) OnDblUp(this, 1, 0);
    }
    QScrollArea::mouseReleaseEvent(event);
}

void TDutyForm::mouseDoubleClickEvent(QMouseEvent *event)
{
    m_pendingDblClick = true;
    QScrollArea::mouseDoubleClickEvent(event);
}

void TDutyForm::wheelEvent(QWheelEvent *event)
{
    const int delta = event->angleDelta().y();
    if (event->modifiers() & Qt::ControlModifier) {
        // Turning the wheel away from the user enlarges the fonts with Ctrl held and scrolls up
        // without it.
        ChangeFontSize(delta > 0 ? 1 : -1);
    } else {
        QScrollBar *v = verticalScrollBar();
        v->setValue(v->value() + (delta > 0 ? -v->singleStep() : v->singleStep()));
    }
    event->accept();
}

void TDutyForm::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    // Resizes caused by an update in progress are left to the layout that ends it.
    if (!MayRebuild()) return;
    // A new width matters for the kind flHLUp and for forms with a page-fitting field; for the
    // rest the scroll bars are enough. The comparison needs the old width, so SetLastSize follows
    // it.
    if (m_fitPage || (width() != m_layout.LastWidth() && m_layout.Kind() == flHLUp))
        m_layout.Layout();
    m_layout.SetLastSize(width(), height());
    if (m_handle->IsAttached()) m_handle->update();
}

void TDutyForm::focusInEvent(QFocusEvent *event)
{
    QScrollArea::focusInEvent(event);
    // Without the check for a current editor, focus coming to the form would throw the user back
    // to the default field.
    if (!m_current && !m_labelClick) FocusDefaultField(false);
}

bool TDutyForm::event(QEvent *event)
{
    if (event->type() == QEvent::Type(fmsgRelayout)) {
        m_layout.Layout();
        return true;
    }
    return QScrollArea::event(event);
}

// ---- commands ----------------------------------------------------------------------------------

void TDutyForm::UndoControl(QWidget *editor)
{
    if (auto *edit = AsDbEdit(editor)) {
        edit->Undo();
        return;
    }
    if (auto *memo = dynamic_cast<TDFDBRichEdit *>(editor)) {
        memo->Undo();
        return;
    }
    if (auto *scroller = dynamic_cast<TImageScroller *>(editor)) {
        // A picture is undone when its extension allows that during an edit; otherwise it is
        // merely reset.
        if (IsEditing() && FieldExtOfControl(editor) && FieldExtOfControl(editor)->CanUndo())
            scroller->Image()->Undo();
        else
            scroller->Image()->Reset();
        return;
    }
    TFieldExt *ext = FieldExtOfControl(editor);
    if (IsEditing() && ext) ext->Undo(true);
}

void TDutyForm::UndoAll()
{
    if (!CanUndoAll()) return;
    // Undoing may raise link notices that would rebuild the form; the flag blocks that, since the
    // loop is still walking the labels.
    m_undoingAll = true;
    try {
        for (TDFLabel *label : m_layout.Labels()) UndoControl(label->Editor());
    } catch (...) {
        m_undoingAll = false;
        throw;
    }
    m_undoingAll = false;
    // Held back during the loop by the flag and so done once at the end.
    CheckRequired();
}

void TDutyForm::SetEditShow(TFieldShow member, bool on)
{
    if (!IsNodeReady()) return;
    TEditShows show = m_node->Data()->EditShow();
    if (on)
        show.Include(member);
    else
        show.Exclude(member);
    // The setting belongs to the node's data, so it outlives the form's editors; the present
    // editors are then shown or hidden without a rebuild.
    m_node->Data()->SetEditShow(show);
    ApplyVisibility();
}

void TDutyForm::ShowCalculator()
{
    TFieldExt *ext = FieldExtOfControl(m_current);
    TField *field = ext ? ext->Field() : nullptr;
    if (!field) return;
    auto *edit = qobject_cast<QLineEdit *>(m_current.data());
    const bool numeric = IsNumericField(field);
    // A numeric field starts the calculator with its text, any other with the text selected in the
    // editor.
    const QString start = numeric ? field->Text() : (edit ? edit->selectedText() : QString());
    auto *plain = dynamic_cast<TPlainExt *>(ext);
    // When the result may not be taken over, the calculator still opens for reckoning and its
    // value is dropped below.
    const bool allowOk = IsEditing() && field->CanModify() &&
                         ((plain && plain->Editor()->ManualInput()) || ext->IsMemo());
    double value = 0;
    if (!RunCalculator(field->DisplayLabel(), start, value, allowOk) || !allowOk) return;
    if (numeric) {
        field->SetAsFloat(value);
    } else if (edit) {
        // The number replaces the selected text or goes in at the cursor, with up to 15
        // significant digits: a third becomes 0.333333333333333.
        edit->insert(QString::number(value, 'g', 15));
        edit->setModified(true);
    }
}

void TDutyForm::InsertMenu(TPopupMenu *menu, int index, const QString &caption)
{
    m_menus->InsertMenu(menu, index, caption);
}

void TDutyForm::MergeMenuItems(const TMenuItem *item, int position)
{
    m_menus->MergeMenuItems(item, position);
}

void TDutyForm::TestValue()
{
    auto *plain = dynamic_cast<TPlainExt *>(FieldExtOfControl(m_current));
    if (!plain) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor if counting the values throws; on success it is dismissed and the line
    // below does so instead. Override cursors stack, so each must be taken off exactly once.
    TOnFailure cursor([] { QApplication::restoreOverrideCursor(); });
    plain->ReportValueCount();
    cursor.Dismiss();
    QApplication::restoreOverrideCursor();
}

bool TDutyForm::CanTestValue() const
{
    TFieldExt *ext = FieldExtOfControl(m_current);
    return !m_layout.Labels().isEmpty() && ext && ext->Field() && !ext->IsBlob();
}

void TDutyForm::EditHint()
{
    // Hints are a designer's matter: only in debug mode.
    TFieldExt *ext = FieldExtOfControl(m_current);
    if (!DebugMode || !ext) return;
    // The editor may be deleted while the question is open; the guarded pointer turns null then
    // and the focus step is left out.
    QPointer<QWidget> editor = m_current;
    const QString prompt = ext->Field() ? ext->Field()->DisplayLabel() : QString();
    QString text = ext->Hint();
    if (!InputString(LexiconText(228), prompt, text, this)) return;
    ext->SetHint(text);
    // The question took the focus; the editor is the current one again.
    if (!editor) return;
    // The tool tip takes the first 64 characters, as in AddField; the extension keeps the whole
    // text.
    editor->setToolTip(text.left(64));
    editor->setFocus(Qt::OtherFocusReason);
    if (m_current != editor)
        SetCurrentControl(editor);
    else if (OnFieldEnter)
        OnFieldEnter(this);
}

void TDutyForm::ListRecord(QStringList &lines) const
{
    ListRecordAsText(LinkDataSet(), lines, m_fieldNames);
}

void TDutyForm::PrintRecord(QPrinter *printer)
{
    if (!IsNodeReady() || !LinkDataSet()) return;
    QStringList lines{QString()};
    ListRecord(lines);
    TStringList text;
    for (const QString &line : lines) text.Add(line);
    // A given printer stands for the current one while the record prints.
    QPrinter *current = CurrentPrinterOverride();
    // With a null printer the present one stays in force. The old setting is read beforehand so it
    // can be put back after printing or an error.
    if (printer) SetCurrentPrinterOverride(printer);
    TOnFailure restore([current] { SetCurrentPrinterOverride(current); });
    const QFont f = font();
    PrintTextLines(QString(), m_node->DisplayLabel(), text, &f, 0, 0);
    SetCurrentPrinterOverride(current);
}

bool TDutyForm::CanSetPattern() const
{
    return IsNodeReady() && m_node->AnyFieldAcceptsDefault();
}

bool TDutyForm::CanClearPattern() const
{
    return IsNodeReady() && !m_infoMode && m_node->HasRecordDefaults();
}

void TDutyForm::SetPattern()
{
    if (!CanSetPattern()) return;
    // The current editor passes on its value first, so the defaults are taken from the record as
    // it stands on the screen.
    PostCurrentEditor();
    m_node->SetRecordDefaults();
}

void TDutyForm::ClearPattern()
{
    if (IsNodeReady()) m_node->ClearRecordDefaults();
}

bool TDutyForm::CanUsePatternBook() const
{
    return IsNodeReady() && IsEditing() && m_node->HasPatternFile();
}

void TDutyForm::OpenPatternBook()
{
    if (IsNodeReady()) m_node->PickFromPatternBook();
}

void TDutyForm::AlignFields()
{
    horizontalScrollBar()->setValue(0);
    // Room for a vertical scroll bar is kept free even while none is shown, so that one appearing
    // later does not cover the editors.
    const int scroll = verticalScrollBar()->isVisible()
                           ? verticalScrollBar()->width()
                           : style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (TDFLabel *label : m_layout.Labels()) {
        QWidget *editor = label->Editor();
        if (!editor) continue;
        // In a viewport of 600 with the editor at 150, a bar of 16 and a margin of 8, the width
        // becomes 426. Below 50 it is raised to 50.
        const int w = viewport()->width() - editor->x() - scroll - m_layout.Margin(false);
        editor->resize(std::max(w, 50), editor->height());
        if (TFieldWinStyle *style = WindowStyleOf(FieldExtOfControl(editor)))
            if (!style->FitPage()) style->SetWidth(editor->width());
    }
    m_layout.Layout();
}

// Gives a control back the size it is made with. With both set, height and width are reset and the
// stored size is cleared; otherwise the width alone changes and the style is left as it is.
void TDutyForm::DefaultSize(QWidget *control, bool both)
{
    if (!control) return;
    TFieldWinStyle *style = WindowStyleOf(FieldExtOfControl(control));
    if (auto *edit = AsDbEdit(control)) {
        edit->DefaultSize();
        return;
    }
    // The size a fresh control of the kind is made with.
    QSize fresh = control->size();
    if (dynamic_cast<TDFDBRichEdit *>(control))
        fresh = QSize(3 * 64, 64);
    else if (dynamic_cast<TImageScroller *>(control))
        fresh = QSize(3 * 64, 3 * 64);
    if (both) {
        control->resize(fresh);
        if (style) {
            style->SetWidth(0);
            style->SetHeight(0);
        }
    } else {
        control->resize(fresh.width(), control->height());
    }
}

void TDutyForm::UndoAlign()
{
    // Keeps the page hidden while the editors change one by one, so the user sees the result and
    // not the steps.
    BeginUpdate();
    horizontalScrollBar()->setValue(0);
    for (TDFLabel *label : m_layout.Labels()) DefaultSize(label->Editor(), false);
    EndUpdate();
    m_layout.Layout();
    if (auto *edit = AsDbEdit(m_current)) edit->RefreshBold();
}

void TDutyForm::AlignForm()
{
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    if (OnAlignForm) OnAlignForm(this);
}

void TDutyForm::ChangeFontSize(int step)
{
    if (m_changingFonts) return;
    // Font changes make widgets ask for new layouts; QueueRelayout ignores them while this is set,
    // and one layout at the end serves all.
    m_changingFonts = true;
    bool changed = false;
    const int defaultSize = QApplication::font().pointSize();
    for (TDFLabel *label : m_layout.Labels()) {
        for (QWidget *w : {static_cast<QWidget *>(label), label->Editor()}) {
            if (!w) continue;
            QFont f = w->font();
            const int size = f.pointSize();
            // A step of 0 goes back to the application's size. Otherwise the size does not fall
            // below 4: from 10, a step of 1 gives 11, and from 4, a step of -1 gives 4 again and
            // the widget is skipped.
            const int target = step == 0 ? defaultSize : std::max(4, size + step);
            if (target == size) continue;
            f.setPointSize(target);
            w->setFont(f);
            if (auto *l = dynamic_cast<TMyLabel *>(w)) l->AdjustBounds();
            changed = true;
        }
    }
    m_changingFonts = false;
    if (changed) {
        m_layout.Layout();
        if (auto *edit = AsDbEdit(m_current)) edit->RefreshBold();
    }
}

bool TDutyForm::GetContentExtent(int &right, int &bottom) const
{
    // Without labels the two results are left untouched, so the caller must look at the answer
    // first.
    if (m_layout.Labels().isEmpty()) return false;
    right = bottom = 0;
    for (TDFLabel *label : m_layout.Labels())
        for (QWidget *w : {static_cast<QWidget *>(label), label->Editor()})
            if (w && !w->isHidden()) {
                right = std::max(right, w->x() + w->width());
                bottom = std::max(bottom, w->y() + w->height());
            }
    return true;
}

TField *TDutyForm::FieldOfControl(QWidget *control) const
{
    if (!control) return nullptr;
    // A label stands for its editor, so callers may pass either of the two.
    if (auto *label = dynamic_cast<TDFLabel *>(control)) control = label->Editor();
    if (auto *edit = AsDbEdit(control)) return edit->Field();
    if (auto *memo = dynamic_cast<TDFDBRichEdit *>(control)) return memo->Field();
    if (auto *image = dynamic_cast<TDFDBImage *>(control)) return image->Field();
    if (!control) return nullptr;
    // A control without the tag gives 0 and so a null field.
    return reinterpret_cast<TField *>(control->property(kFieldTag).value<quintptr>());
}

TFieldExt *TDutyForm::FieldExtOfControl(QWidget *control) const
{
    TField *field = FieldOfControl(control);
    return field ? FieldExtOf(field) : nullptr;
}

TFieldWinStyle *TDutyForm::WindowStyleOf(TFieldExt *ext) const
{
    return ext ? ext->GetWindowStyle() : nullptr;
}

void TDutyForm::BeginResize(QWidget *control)
{
    if (!control) return;
    // The second argument tells the handle whether it holds a one-line database edit, whose height
    // EndResize leaves alone as well.
    m_handle->Attach(control, AsDbEdit(control) != nullptr);
}

bool TDutyForm::EndResize(bool relayout)
{
    // Doubles as the question whether a resize was going on; Clear, which calls it every time,
    // depends on this being harmless when there was none.
    if (!m_handle->IsAttached()) return false;
    QWidget *control = m_handle->Detach();
    if (control) {
        // A control dragged down to a width of 12 comes back at 30, so it can still be seen and
        // grasped; the height has the same lower bound except for one-line edits, which show their
        // text from the start again.
        if (control->width() < 30) control->resize(30, control->height());
        if (auto *edit = AsDbEdit(control))
            edit->setCursorPosition(0);
        else if (control->height() < 30)
            control->resize(control->width(), 30);
    }
    if (relayout) m_layout.Layout();
    return true;
}

bool TDutyForm::IsHandResizing(QWidget *control) const
{
    return m_handle->IsAttached() && m_handle->Control() == control;
}
