#include "lumivane/forms/list_pickers.h"

#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/data/client_table_kinds.h"
#include "lumivane/model/data/data_set_clone.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/data/sql_texts.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QToolButton>

#include <memory>

namespace {

inline constexpr int kMsgAutoListFailed = 50070;

bool IsPrintableText(const QString &text)
{
    return !text.isEmpty() && text.at(0).unicode() >= 32 && text.at(0) != QChar(127);
}

} // namespace

// ---- TStrListBox -------------------------------------------------------------------------------

TStrListBox::TStrListBox(TDbMultiEdit *owner) : QListWidget(owner), m_owner(owner)
{
    setObjectName(QStringLiteral("DropDownList"));
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setContextMenuPolicy(Qt::NoContextMenu);
    hide();
}

void TStrListBox::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (key == Qt::Key_Return || key == Qt::Key_Enter ||
        (key == Qt::Key_M && mods == Qt::ControlModifier)) {
        m_owner->CloseUp(true);
        return;
    }
    if (key == Qt::Key_Escape || key == Qt::Key_F4 ||
        (mods == Qt::AltModifier && (key == Qt::Key_Up || key == Qt::Key_Down))) {
        m_owner->CloseUp(false);
        return;
    }
    QListWidget::keyPressEvent(event);
}

void TStrListBox::mouseReleaseEvent(QMouseEvent *event)
{
    QListWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const bool inside = rect().contains(event->position().toPoint());
    if (inside) {
        if (QListWidgetItem *item = itemAt(viewport()->mapFrom(this, event->position().toPoint())))
            setCurrentItem(item);
    }
    m_owner->CloseUp(inside);
}

void TStrListBox::hideEvent(QHideEvent *event)
{
    QListWidget::hideEvent(event);
}

// ---- TDbListPicker -----------------------------------------------------------------------------

TDbListPicker::TDbListPicker(TDutyForm *form, QWidget *parent) : TDbMultiEdit(form, parent)
{
    m_list = new TStrListBox(this);
    SetDropDown(m_list);
}

int TDbListPicker::DropDownCount() const
{
    TFieldExt *ext = Extension();
    return ext && ext->GetStyle() ? ext->GetStyle()->ComboBox()->DropDownCount() : 7;
}

int TDbListPicker::DropDownHeight() const
{
    if (m_list->count() == 0) return 3 * height();
    return DropDownCount() * (m_list->sizeHintForRow(0) + 1);
}

void TDbListPicker::FillList()
{
    const QStringList values = Values();
    m_list->clear();
    m_list->addItems(values);
}

void TDbListPicker::PrepareDropDown()
{
    FillList();
    QPalette pal = m_list->palette();
    pal.setColor(QPalette::Base, palette().color(QPalette::Base));
    m_list->setPalette(pal);
    const QList<QListWidgetItem *> same = m_list->findItems(text(), Qt::MatchExactly);
    m_list->setCurrentItem(same.isEmpty() ? nullptr : same.first());
}

QRect TDbListPicker::DropDownBounds() const
{
    const int h = DropDownHeight() + 5;
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    int y = origin.y() + height();
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int screenBottom = screen ? screen->geometry().bottom() + 1 : 1 << 20;
    if (h + y > screenBottom) y = origin.y() - h; // opens upwards
    return QRect(origin.x() + 4, y, width() - 4, h);
}

void TDbListPicker::ButtonAction()
{
    if (IsDropped()) return;
    PrepareDropDown();
    setFocus();
    m_list->setGeometry(DropDownBounds());
    m_list->show();
}

void TDbListPicker::CloseUp(bool accept)
{
    if (!IsDropped()) return;
    if (accept && m_list->currentItem()) {
        SetTextProgrammatic(m_list->currentItem()->text());
        selectAll();
    }
    m_list->hide();
    TDbMultiEdit::CloseUp(accept);
    TFormNavigator *navigator = FormNavigatorOf(Form()->Node());
    if (accept || (navigator && navigator->OmitListEsc())) SendEnterToParent();
}

bool TDbListPicker::AutoComplete() const
{
    auto *plain = dynamic_cast<TPlainExt *>(Extension());
    return plain && plain->Editor()->AutoComplete();
}

bool TDbListPicker::MatchText(const QString &typed)
{
    if (typed.isEmpty()) return false;
    const QStringList values = Values();
    const QString upper = typed.toUpper();
    for (int i = 0; i < values.size(); ++i) {
        if (!values[i].toUpper().startsWith(upper)) continue;
        const QString shown = isReadOnly() ? values[i] : typed + values[i].mid(typed.size());
        SetTextProgrammatic(shown);
        if (m_list->count() == values.size()) m_list->setCurrentRow(i);
        return true;
    }
    return false;
}

void TDbListPicker::TextChanged()
{
    // Only typed changes complete; the remembered length is that of the typed text, so that
    // typing on over a completed tail completes again while deleting does not.
    if (!Programmatic()) {
        const QString now = text();
        const bool grew = now.size() > m_lastLength;
        m_lastLength = int(now.size());
        if (grew && isVisible() && AutoComplete() && !isReadOnly() && IsEditing()) {
            const int caret = cursorPosition();
            if (MatchText(now)) {
                setCursorPosition(caret);
                setSelection(caret, int(text().size()) - caret);
            }
        }
    }
    TDbMultiEdit::TextChanged();
}

bool TDbListPicker::KeyPress(QKeyEvent *event)
{
    const QString typed = event->text();
    const bool backspace = event->key() == Qt::Key_Backspace;
    if (!(isReadOnly() && AutoComplete() && IsEditing()) ||
        !(backspace || IsPrintableText(typed)) || (event->modifiers() & Qt::ControlModifier))
        return TDbMultiEdit::KeyPress(event);
    QString value = text();
    int caret = hasSelectedText() ? selectionStart() : cursorPosition();
    if (backspace) {
        if (hasSelectedText())
            value.remove(selectionStart(), int(selectedText().size()));
        else if (caret > 0)
            value.remove(--caret, 1);
    } else {
        if (hasSelectedText()) value.remove(selectionStart(), int(selectedText().size()));
        value.insert(caret, typed);
        ++caret;
        TFieldExt *ext = Extension();
        if (ext && !ext->IsAcceptableText(value, true)) {
            QApplication::beep();
            return true;
        }
    }
    if (caret <= 0) {
        SetTextProgrammatic(QString());
        return true;
    }
    if (MatchText(value.left(caret))) {
        setCursorPosition(caret);
        setSelection(caret, int(text().size()) - caret);
    } else {
        QApplication::beep();
    }
    return true;
}

void TDbListPicker::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QStringList values = Values();
    if (!IsEditing() || values.isEmpty()) {
        TDbMultiEdit::mouseDoubleClickEvent(event);
        return;
    }
    // Steps to the value after the current one (after the last: the first).
    int index = values.indexOf(text());
    if (index < 0 && MatchText(text())) index = int(values.indexOf(text()));
    const int next = index < 0 ? 0 : (index + 1) % int(values.size());
    SetTextProgrammatic(values[next]);
    selectAll();
}

// ---- TDbStrCombo -------------------------------------------------------------------------------

void TDbStrCombo::FieldSetup()
{
    TDbListPicker::FieldSetup();
    m_values.clear();
    if (auto *plain = dynamic_cast<TPlainExt *>(Extension())) {
        TStringList list;
        plain->GetPickList(list);
        for (int i = 0; i < list.Count(); ++i) m_values << list.Strings(i);
    }
}

// ---- record-list pickers -----------------------------------------------------------------------

QStringList TDbGridPicker::Values()
{
    if (!m_loaded) {
        m_loaded = true;
        m_values.clear();
        LoadValues();
    }
    return m_values;
}

void TDbGridPicker::RefreshList()
{
    m_loaded = false;
    if (IsDropped()) FillList();
}

bool TDbLookupList::LoadValues()
{
    auto *plain = dynamic_cast<TPlainExt *>(Extension());
    if (plain && plain->Editor()->LookupNode()) {
        TDataNode *node = plain->Editor()->LookupNode();
        node->Open();
        return ReadColumnValues(node->DataSet(), plain->Editor()->LookupField(), false, m_values);
    }
    TField *field = Field();
    return field && ReadColumnValues(field->DataSet(), field->FieldName(), true, m_values);
}

bool TDbDistinctList::LoadValues()
{
    // The distinct values come through a second cursor: the record being edited stays as it is.
    TField *field = Field();
    if (!field || !field->DataSet() || !field->DataSet()->Active()) return false;
    std::unique_ptr<TDistinctTable> values(TDistinctTable::CreateForField(nullptr, field));
    TField *column = values->DistinctField();
    for (values->First(); !values->Eof(); values->Next()) m_values << column->DisplayText();
    return true;
}

TDbAutoList::TDbAutoList(TDutyForm *form, QWidget *parent) : TDbGridPicker(form, parent) {}

TDbAutoList::~TDbAutoList() = default;

bool TDbAutoList::LoadValues()
{
    TField *field = Field();
    if (!field || m_failed) return false;
    auto *plain = dynamic_cast<TPlainExt *>(Extension());
    try {
        if (!m_query) {
            m_query = std::make_unique<TMyQuery>();
            m_query->SetUniDirectional(true);
            const QString sql = BuildDistinctSQL(field, plain && plain->Editor()->Constrained());
            if (sql.isEmpty()) throw EDatabaseError(QStringLiteral("No query for the list"));
            m_query->SetSQLText(sql);
            if (auto *db = dynamic_cast<TDBDataSet *>(field->DataSet()))
                m_query->SetDatabaseName(db->DatabaseName());
            m_query->Prepare();
        }
        m_query->Close();
        m_query->Open();
        TField *column = m_query->Fields().Count() > 0 ? m_query->Fields()[0] : nullptr;
        for (; column && !m_query->Eof(); m_query->Next()) m_values << column->DisplayText();
        m_query->Close();
        return true;
    } catch (const std::exception &error) {
        m_failed = true;
        m_query.reset();
        ButtonPanel()->hide();
        PlaceButton();
        if (GetPrompter()->ConfirmDetail({kMsgAutoListFailed, field->DisplayLabel()},
                                         QString::fromUtf8(error.what())) &&
            plain)
            plain->Editor()->SetKind(fekSimple);
        return false;
    }
}
