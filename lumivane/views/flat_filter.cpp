/*
 * Lets the user build a dataset filter as a two-level tree, with fields on top and comparison
 * conditions below. A data link calls Rebuild when the dataset's active state changes, and Rebuild
 * lists the fields and restores conditions from the raw filter and state text on the data node.
 * User commands change item states, kinds or values and then call ApplyFilter, which writes the
 * tree back to that node through Description. Files and the clipboard share the lines that
 * SaveState makes and LoadState reads. m_hitItem carries the item picked by the mouse to the menu
 * commands.
 */
#include "lumivane/views/flat_filter.h"

#include "lumivane/designer/field_images.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/foundation_gui/file_dialogs.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_set_clone.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/view_settings.h"
#include "lumivane/views/view_state.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/graphics/graphics.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QFileInfo>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMimeData>
#include <QImage>
#include <QPainter>
#include <QPalette>

namespace {

// Holds the value to compare with, apart from the caption, since the two differ for a field with a
// value list.
constexpr int kValueRole = Qt::UserRole + 10;
// Splits one image index range in two: 0 to 7 are comparison kinds, 8 and up are field types. A
// field type image of 3 is stored as 11, and KindPicture takes the 8 off again.
constexpr int kFieldImages = 8; // field items' images follow the eight kind images
// This and the next code are results of CheckFilterStateLines as well as prompt numbers, so
// LoadState can switch on them and report them directly.
constexpr int kMsgOtherStructure = 50500;
constexpr int kMsgDamagedState = 50501;
constexpr int kMsgNotConditions = 50502;

// The plain extension of the field when it offers a value list.
TPlainExt *ValueListExt(TField *field)
{
    // Each link may be absent: no field, no owning data node, another kind of extension or no pick
    // list. All of these give null, so callers can use the result as a plain yes or no.
    TDataNode *node = field ? GetOwningDataNode(field->DataSet()) : nullptr;
    auto *ext = node ? dynamic_cast<TPlainExt *>(node->FindFieldExt(field)) : nullptr;
    return ext && ext->HasPickList() ? ext : nullptr;
}

// Description passes the answer on with each field for building the expression. A null field
// counts as not a string.
bool IsStringField(const TField *field)
{
    return field && (field->DataType() == ftString || field->DataType() == ftWideString ||
                     field->DataType() == ftFixedChar);
}

// Painting is held back for the life of the scope.
class TUpdatesHeld {
public:
    // The earlier setting is kept rather than assumed to be on, so a scope opened inside another
    // one does not switch painting back on too early.
    explicit TUpdatesHeld(QWidget *widget) : m_widget(widget), m_was(widget->updatesEnabled())
    {
        widget->setUpdatesEnabled(false);
    }
    ~TUpdatesHeld() { m_widget->setUpdatesEnabled(m_was); }
    TUpdatesHeld(const TUpdatesHeld &) = delete;
    TUpdatesHeld &operator=(const TUpdatesHeld &) = delete;

private:
    QWidget *m_widget;
    bool m_was;
};

} // namespace

// Forwards dataset events to the tree: a change of active state rebuilds everything, while a
// layout change goes to RelabelFields, which leaves the conditions in place.
class TFlatFilterDataLink : public TDataLink {
public:
    explicit TFlatFilterDataLink(TFlatFilter *filter) : m_filter(filter) {}

protected:
    void ActiveChanged() override { m_filter->Rebuild(); }
    void LayoutChanged() override { m_filter->RelabelFields(); }

private:
    TFlatFilter *m_filter;
};

const QString TFlatFilter::kClipFormat = QStringLiteral("application/x-lumivane-CF_TFlatFilter");
const QString TFlatFilter::kFileExt = QStringLiteral(".flt");

TFlatFilter::TFlatFilter(QWidget *parent)
    : TBaseTree(parent), m_link(std::make_unique<TFlatFilterDataLink>(this))
{
    setObjectName(QStringLiteral("FlatFilter"));
    // The tree shows two pictures per item, a state with check box and joiner and a kind or field
    // type, drawn by StatePicture and KindPicture.
    m_hasStates = true;
    m_hasKinds = true;
    // Room for two pictures of 16 by 16, the size both drawing methods use.
    setIconSize(QSize(32, 16));
    // Must be filled before BuildPopups, which reads these texts for the kind menu. They also
    // serve as captions of the null comparisons.
    for (int kind = 0; kind < kFilterCompareCount; ++kind)
        m_kindTexts << GetDictionary()->Translate(FilterCompareIdent(kind));
    BuildPopups();
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this] { RunGuarded([this] { SelectionChanged(); }); });
}

TFlatFilter::~TFlatFilter()
{
    // Set before the source is detached, because the link may report a change of active state on
    // the way and Rebuild must then leave the dying tree alone.
    m_destroying = true;
    m_link->SetDataSource(nullptr);
}

TDataSource *TFlatFilter::DataSource() const
{
    return m_link->DataSource();
}

void TFlatFilter::SetDataSource(TDataSource *source)
{
    // Setting the same source again keeps the tree and its conditions.
    if (source == m_link->DataSource()) return;
    ClearTree();
    m_link->SetDataSource(source);
    // Attaching the source may already have run Rebuild through the link. A second run is needed
    // only when the link is active and the tree is still empty.
    if (source && m_link->Active() && IsEmpty()) Rebuild();
}

bool TFlatFilter::IsNodeUsable() const
{
    // m_node may be set while its dataset is closed, so code that reads or writes the filter asks
    // this rather than testing the pointer alone.
    return m_node && !m_node->IsAgileNode() && m_node->IsOpen();
}

void TFlatFilter::ClearTree()
{
    // Clearing can change the current item and so call SelectionChanged. The flag makes that
    // method and ApplyFilter return, so an emptied tree is not written to the node as an empty
    // filter.
    TRestore<bool> clearing(m_clearing, true);
    clear();
    m_node = nullptr;
    // These pointers refer to items that clear() has just deleted, so they must be dropped
    // together with them.
    m_fieldItems.clear();
    m_currentField = nullptr;
    m_hitItem = nullptr;
}

void TFlatFilter::Rebuild()
{
    // The data link can still call in while the destructor detaches it.
    if (m_destroying) return;
    TRestore<bool> filling(m_filling, true);
    ClearTree();
    if (TDataSet *dataSet = m_link->DataSet()) m_node = GetOwningDataNode(dataSet);
    if (IsNodeUsable()) {
        ApplySetup();
        AddFieldItems();
        // When LoadExpression rebuilds after a failure the flag is still set. Reading the raw
        // filter again here would parse the same bad text and recurse without end.
        if (!m_loadingExpression) {
            LoadExpression(m_node->RawFilter());
            // The expression has to come first, since the state text is laid over conditions that
            // already exist.
            ApplyStateText(m_node->FilterState());
        }
    }
    if (!IsEmpty()) {
        SelectNode(topLevelItem(0));
        m_hitItem = Selected();
        // Selecting the item may already have signalled the change. The extra call does no harm,
        // because SelectionChanged returns when the field is the same as before.
        SelectionChanged();
        FocusSteps();
    }
}

void TFlatFilter::AddFieldItems()
{
    // The order of m_fieldItems follows this loop, and Description and ApplyStateText pair fields
    // with items by position. Fields that cannot be viewed or are not scalar get no item.
    for (TFieldExt *ext : m_node->FieldExts()) {
        TField *field = ext ? ext->Field() : nullptr;
        if (!field || !ext->CanView() || !IsScalarField(field)) continue;
        auto *item = new QTreeWidgetItem(this, {field->DisplayLabel()});
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        // The item keeps the field pointer itself. FieldOf reads it back, for a condition by way
        // of its parent.
        SetNodeData(item, field);
        item->setData(0, Qt::UserRole + 4, 0); // a field item
        // The first field has nothing before it to be joined to, so it starts without a joiner,
        // while later ones start with AND. All start off because they have no conditions yet.
        SetStateIndex(item, m_fieldItems.isEmpty() ? logPhonyOff : logAndOff);
        SetImageIndex(item, kFieldImages + TFieldImageList::FieldTypeImage(field));
        m_fieldItems << item;
    }
}

void TFlatFilter::RelabelFields()
{
    if (!HasConditions()) return;
    for (QTreeWidgetItem *item : m_fieldItems)
        if (TField *field = FieldOf(item)) item->setText(0, field->DisplayLabel());
}

bool TFlatFilter::IsFieldItem(const QTreeWidgetItem *item) const
{
    // The cast is needed only because the list holds non-const pointers; the item is not changed.
    return item && !item->parent() && m_fieldItems.contains(const_cast<QTreeWidgetItem *>(item));
}

bool TFlatFilter::IsCondition(const QTreeWidgetItem *item) const
{
    // Relies on the tree having just two levels: an item directly under a field item is a
    // condition.
    return item && item->parent() && IsFieldItem(item->parent());
}

QTreeWidgetItem *TFlatFilter::FieldItemOf(QTreeWidgetItem *item) const
{
    if (IsFieldItem(item)) return item;
    return IsCondition(item) ? item->parent() : nullptr;
}

// Field names are compared without regard to case, and null is returned when no listed field
// matches. A field left out by AddFieldItems is therefore not found either.
QTreeWidgetItem *TFlatFilter::FindFieldItem(const QString &fieldName) const
{
    for (QTreeWidgetItem *item : m_fieldItems)
        if (TField *field = FieldOf(item);
            field && field->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return item;
    return nullptr;
}

TField *TFlatFilter::FieldOf(const QTreeWidgetItem *item) const
{
    if (!item) return nullptr;
    // Conditions hold no field of their own, so the parent is asked.
    if (item->parent()) item = item->parent();
    return static_cast<TField *>(NodeData(item));
}

bool TFlatFilter::HasConditions() const
{
    for (QTreeWidgetItem *item : m_fieldItems)
        if (item->childCount() > 0) return true;
    return false;
}

QString TFlatFilter::CurrentValueText(TField *field) const
{
    // A field with a value list shows its display text, while the comparison value is taken from
    // AsString.
    return ValueListExt(field) ? field->DisplayText() : field->AsString();
}

QString TFlatFilter::ConditionValue(const QTreeWidgetItem *condition)
{
    return condition ? condition->data(0, kValueRole).toString() : QString();
}

void TFlatFilter::SetConditionValue(QTreeWidgetItem *condition, const QString &caption)
{
    condition->setText(0, caption);
    // The typed caption is translated to the stored value when the field has a value list,
    // otherwise both are the same. If the list shows "Open" for 1, the caption stays "Open" and
    // the value becomes what TextToValue returns for it.
    TPlainExt *ext = ValueListExt(FieldOf(condition));
    condition->setData(0, kValueRole, ext ? ext->TextToValue(caption) : caption);
}

bool TFlatFilter::IsItemOn(const QTreeWidgetItem *item) const
{
    return item && FilterStateOn(StateIndex(item));
}

// Switches an item and keeps field and conditions in step, without writing the filter; callers do
// that with ApplyFilter. Switching a field item leaves its conditions as they are.
void TFlatFilter::SetActive(QTreeWidgetItem *item, bool on)
{
    if (!item || IsItemOn(item) == on) return;
    // Only the on/off half of the state changes; the joiner is carried over.
    SetStateIndex(item, MakeFilterState(on, FilterStateJoiner(StateIndex(item))));
    if (!IsCondition(item)) return;
    QTreeWidgetItem *field = item->parent();
    if (on) {
        // A condition switched on makes its field count again.
        SetActive(field, true);
        return;
    }
    // The field goes off with its last active condition. With A on and B off, switching A off
    // finds none on and turns the field off; switching B on later turns it on again.
    for (int i = 0; i < field->childCount(); ++i)
        if (IsItemOn(field->child(i))) return;
    SetActive(field, false);
}

void TFlatFilter::SetJoiner(QTreeWidgetItem *item, TFilterJoiner joiner)
{
    if (!item) return;
    // The opposite of SetActive: the on/off half is kept and the joiner replaced.
    SetStateIndex(item, MakeFilterState(IsItemOn(item), joiner));
    ApplyFilter();
}

void TFlatFilter::ToggleItem(QTreeWidgetItem *item)
{
    if (!item) return;
    m_hitItem = item;
    SetActive(item, !IsItemOn(item));
    ApplyFilter();
}

// Adds a condition for the value in the current record: "is null" if the field is null there,
// otherwise "equals" that value. Returns null when the item is not a field item or has no field.
QTreeWidgetItem *TFlatFilter::AddCondition(QTreeWidgetItem *fieldItem)
{
    TField *field = FieldOf(fieldItem);
    if (!IsFieldItem(fieldItem) || !field) return nullptr;
    auto *condition = new QTreeWidgetItem(fieldItem);
    condition->setFlags(condition->flags() | Qt::ItemIsEditable);
    // The new item is already counted as a child here, so a count of 1 means it is the first,
    // which carries no joiner. Later ones start with AND.
    SetStateIndex(condition, fieldItem->childCount() == 1 ? logPhonyOn : logAndOn);
    if (field->IsNull()) {
        SetImageIndex(condition, cmpZ);
        condition->setText(0, m_kindTexts[cmpZ]);
    } else {
        SetImageIndex(condition, cmpE);
        condition->setText(0, CurrentValueText(field));
        condition->setData(0, kValueRole, field->AsString());
    }
    SetActive(fieldItem, true);
    fieldItem->setExpanded(true);
    scrollToItem(condition);
    ApplyFilter();
    return condition;
}

void TFlatFilter::AddConditionAtHit()
{
    // The command may come without a usable hit, so the selected item stands in. A hit on a
    // condition adds a sibling to it, because FieldItemOf climbs to the field.
    if (!m_hitItem || !indexFromItem(m_hitItem).isValid()) m_hitItem = Selected();
    if (QTreeWidgetItem *field = FieldItemOf(m_hitItem)) AddCondition(field);
}

void TFlatFilter::SetConditionKind(QTreeWidgetItem *condition, int kind)
{
    if (!IsCondition(condition) || ConditionKind(condition) == kind) return;
    // Read before the image index is changed below, since the choice of branch depends on the kind
    // being left.
    const int old = ConditionKind(condition);
    // A null comparison needs no value, so the caption becomes the name of the kind and the value
    // is emptied.
    if (IsNullCompare(kind)) {
        condition->setText(0, m_kindTexts[kind]);
        condition->setData(0, kValueRole, QString());
    } else if (IsNullCompare(old)) {
        // Coming from a null comparison there is no value to keep, so the current record supplies
        // one. Between two kinds that both take a value, say "=" to ">", neither branch runs and
        // the value stays.
        TField *field = FieldOf(condition);
        condition->setText(0, CurrentValueText(field));
        condition->setData(0, kValueRole, field->AsString());
    }
    SetImageIndex(condition, kind);
    ApplyFilter();
}

void TFlatFilter::DeleteCondition(QTreeWidgetItem *condition)
{
    if (!IsCondition(condition)) return;
    QTreeWidgetItem *field = condition->parent();
    // Must be found out before the delete, when the item still has a position.
    const bool wasFirst = field->indexOfChild(condition) == 0;
    // Menu commands use m_hitItem later, so it must not point to the deleted item.
    if (m_hitItem == condition) m_hitItem = nullptr;
    delete condition;
    // Without conditions the field goes off. If the first of several was deleted, the next one
    // moves to the front and loses its joiner: from A, OR B, AND C, deleting A leaves B, AND C.
    if (field->childCount() == 0)
        SetActive(field, false);
    else if (wasFirst)
        SetStateIndex(field->child(0), MakeFilterState(IsItemOn(field->child(0)), fjNone));
    ApplyFilter();
}

void TFlatFilter::EraseConditions(QTreeWidgetItem *fieldItem)
{
    if (!IsFieldItem(fieldItem) || fieldItem->childCount() == 0) return;
    // The hit moves up to the field, which survives, before its children are deleted.
    if (m_hitItem && m_hitItem->parent() == fieldItem) m_hitItem = fieldItem;
    // takeChildren detaches the items and hands over ownership, so they have to be deleted here.
    qDeleteAll(fieldItem->takeChildren());
    SetActive(fieldItem, false);
    ApplyFilter();
}

void TFlatFilter::EraseAll()
{
    TUpdatesHeld held(this);
    // Step from a condition to its field while the condition still exists; the loop below deletes
    // every condition.
    if (IsCondition(m_hitItem)) m_hitItem = m_hitItem->parent();
    // SetActive does not write to the node, so the filter is set once after the loop and not once
    // per field.
    for (QTreeWidgetItem *field : m_fieldItems) {
        qDeleteAll(field->takeChildren());
        SetActive(field, false);
    }
    ApplyFilter();
}

// On a condition this deletes that condition; on a field item it removes all the conditions below
// but keeps the field.
void TFlatFilter::DeleteSelected()
{
    QTreeWidgetItem *selected = Selected();
    if (IsCondition(selected))
        DeleteCondition(selected);
    else if (IsFieldItem(selected))
        EraseConditions(selected);
}

// Takes a plain snapshot of the tree, from which the expressions and the state text are built. It
// has one entry per field item, in order and including fields without conditions, which
// ApplyStateText relies on when it goes back by index.
QList<TFilterFieldItem> TFlatFilter::Description() const
{
    QList<TFilterFieldItem> fields;
    for (QTreeWidgetItem *item : m_fieldItems) {
        TFilterFieldItem field;
        TField *f = FieldOf(item);
        field.Name = f ? f->FieldName() : item->text(0);
        field.IsString = IsStringField(f);
        field.State = StateIndex(item);
        for (int i = 0; i < item->childCount(); ++i) {
            TFilterCondition condition;
            condition.Kind = ConditionKind(item->child(i));
            condition.State = StateIndex(item->child(i));
            condition.Value = ConditionValue(item->child(i));
            field.Conditions << condition;
        }
        fields << field;
    }
    return fields;
}

QString TFlatFilter::ActiveExpression() const
{
    // The flag separates the two forms: false gives the text used as the user filter, true the
    // full text that is stored so that the tree can be restored from it.
    return BuildFilterExpression(Description(), false);
}

QString TFlatFilter::FullExpression() const
{
    return BuildFilterExpression(Description(), true);
}

QString TFlatFilter::StateText() const
{
    return FilterStateText(Description());
}

// Adds one parsed condition below its field without writing the filter. An unknown field name
// throws, which LoadExpression catches to reject the whole expression.
QTreeWidgetItem *TFlatFilter::AddConditionFromText(const TParsedFilterCondition &parsed)
{
    QTreeWidgetItem *field = FindFieldItem(parsed.Field);
    if (!field) throw EFilterText(QStringLiteral("Field not found: %1").arg(parsed.Field));
    auto *condition = new QTreeWidgetItem(field);
    condition->setFlags(condition->flags() | Qt::ItemIsEditable);
    SetImageIndex(condition, parsed.Kind);
    if (IsNullCompare(parsed.Kind)) {
        condition->setText(0, m_kindTexts[parsed.Kind]);
    } else {
        condition->setText(0, parsed.Value);
        condition->setData(0, kValueRole, parsed.Value);
    }
    const bool isOr = parsed.Joiner == QLatin1String("OR");
    // The joiner before a field's first condition belongs to the field, not to the condition. For
    // CITY, then OR AGE, then AND AGE, the field AGE gets OR, its first condition no joiner and
    // its second AND. The first field in the tree gets none whatever was parsed.
    if (field->childCount() == 1) {
        SetStateIndex(condition, logPhonyOn);
        SetStateIndex(
            field,
            MakeFilterState(true, field == m_fieldItems.first() ? fjNone : (isOr ? fjOr : fjAnd)));
    } else {
        SetStateIndex(condition, isOr ? logOrOn : logAndOn);
    }
    field->setExpanded(true);
    return condition;
}

// Replaces all conditions with those in the text and returns false if it cannot be read. It does
// not call ApplyFilter, so the caller decides when the node gets the result.
bool TFlatFilter::LoadExpression(const QString &text)
{
    QString failure;
    {
        // Stops ApplyFilter from writing a half-loaded tree to the node, and stops the Rebuild
        // after a failure from loading the stored expression again.
        TRestore<bool> loading(m_loadingExpression, true);
        TUpdatesHeld held(this);
        // The conditions are about to be deleted, so a hit on one of them must go first.
        if (IsCondition(m_hitItem)) m_hitItem = nullptr;
        for (QTreeWidgetItem *field : m_fieldItems) {
            qDeleteAll(field->takeChildren());
            SetActive(field, false);
        }
        // Empty text is a valid filter without conditions, and the tree has just been emptied to
        // match.
        if (text.isEmpty()) return true;
        // A failure can come after some conditions were added, so the tree is built anew rather
        // than left with part of the filter.
        try {
            for (const TParsedFilterCondition &condition : ParseFilterExpression(text))
                AddConditionFromText(condition);
            return true;
        } catch (const std::exception &error) {
            failure = QString::fromUtf8(error.what());
        }
        // The tree is built again without the expression.
        Rebuild();
    }
    // Forgets the unreadable text, or each later Rebuild would try it and prompt again. The inner
    // scope has ended by now, so painting is restored before the message appears.
    if (m_node) m_node->SetRawFilter(QString());
    GetPrompter()->Inform({kMsgNotConditions}, failure + QLatin1String("\r\n-------\r\n") + text);
    return false;
}

void TFlatFilter::ApplyStateText(const QString &text)
{
    QList<TFilterFieldItem> fields = Description();
    // The states are changed in a copy, so when the text does not apply the items keep the states
    // they got from the expression.
    if (!ApplyFilterStateText(fields, text)) return;
    for (int i = 0; i < m_fieldItems.size(); ++i) {
        QTreeWidgetItem *item = m_fieldItems[i];
        SetStateIndex(item, fields[i].State);
        // The double bound keeps both lists within range if their condition counts differ.
        for (int c = 0; c < item->childCount() && c < fields[i].Conditions.size(); ++c)
            SetStateIndex(item->child(c), fields[i].Conditions[c].State);
    }
}

void TFlatFilter::ApplyFilter()
{
    // While loading or clearing, the tree does not show the user's filter, and writing it out
    // would overwrite the stored one.
    if (!IsNodeUsable() || m_loadingExpression || m_clearing) return;
    // The node gets three texts: the active conditions to filter by, the full expression including
    // what is switched off, and the states. Rebuild needs the last two to bring the tree back as
    // it was.
    m_node->SetUserFilter(ActiveExpression());
    m_node->SetRawFilter(FullExpression());
    m_node->SetFilterState(StateText());
}

// Writes the structure signature of the node along with the filter, so that LoadState can tell
// whether the lines belong to a dataset of the same structure.
void TFlatFilter::SaveState(QStringList &lines) const
{
    lines = FilterStateLines(m_node ? m_node->GetStructureSignature() : QString(), FullExpression(),
                             StateText());
}

void TFlatFilter::LoadState(const QStringList &lines)
{
    // Blank input is ignored and does not count as an empty filter, so the present conditions
    // stay.
    if (lines.join(QString()).trimmed().isEmpty() || !IsNodeUsable()) return;
    // Fetched before the check because the error prompts show the expression too.
    const QString exp = FilterStateValue(lines, QStringLiteral("Exp"));
    switch (CheckFilterStateLines(lines, m_node->GetStructureSignature())) {
        case kMsgOtherStructure:
            GetPrompter()->Fail({kMsgOtherStructure, m_node->DisplayLabel()}, exp);
        case kMsgDamagedState:
            GetPrompter()->Fail({kMsgDamagedState}, exp);
        default:
            break;
    }
    // Lines that are in order but carry no expression stand for an empty filter, so the tree is
    // emptied.
    if (exp.isEmpty()) {
        EraseAll();
        return;
    }
    // The user filter is switched off before the tree is replaced, and nothing further down in
    // this method switches it on again.
    m_node->SetUserFilterActive(false);
    // LoadExpression has already told the user and rebuilt the tree. Going on would lay the states
    // of the rejected text over it.
    if (!LoadExpression(exp)) return;
    ApplyStateText(FilterStateValue(lines, QStringLiteral("State")));
    ApplyFilter();
}

void TFlatFilter::SaveToFile(const QString &path) const
{
    QStringList lines;
    SaveState(lines);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw Exception(
            QStringLiteral("Cannot create file \"%1\". %2").arg(path, file.errorString()));
    file.write((lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).toUtf8());
}

void TFlatFilter::LoadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Exception(
            QStringLiteral("Cannot open file \"%1\". %2").arg(path, file.errorString()));
    // A filter file is four short lines; anything much larger is no filter file.
    const QByteArray bytes = file.read(1 << 20);
    QString text = QString::fromUtf8(bytes);
    // Both line endings are accepted: CR LF is reduced to LF before the split, so no stray CR is
    // left at the end of a value.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    LoadState(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

bool TFlatFilter::IsUserFilterActive() const
{
    return IsNodeUsable() && m_node->UserFilterOn();
}

void TFlatFilter::SetUserFilterActive(bool on)
{
    // An unchanged setting is not passed on, so the node is not asked to switch needlessly.
    if (IsNodeUsable() && on != m_node->UserFilterOn()) m_node->SetUserFilterActive(on);
}

// ---- edit commands and clipboard -------------------------------------------------------------------

bool TFlatFilter::CanCut()
{
    // Cut outside an edit takes all conditions, as CutAll does, so the selection plays no part.
    // During an edit the base class answers for the text.
    return IsEditing() ? TBaseTree::CanCut() : HasConditions();
}

bool TFlatFilter::CanPaste()
{
    if (IsEditing()) return TBaseTree::CanPaste();
    const QMimeData *data = QApplication::clipboard()->mimeData();
    return data && data->hasFormat(kClipFormat);
}

bool TFlatFilter::CanDelete()
{
    QTreeWidgetItem *selected = Selected();
    return TBaseTree::CanDelete() &&
           (IsCondition(selected) || (IsFieldItem(selected) && selected->childCount() > 0));
}

bool TFlatFilter::CanEdit(QTreeWidgetItem *node)
{
    // The caption of a null comparison is the fixed name of its kind, so there is nothing to edit.
    return IsCondition(node) && !IsNullCompare(ConditionKind(node)) && TBaseTree::CanEdit(node);
}

void TFlatFilter::DoCopy()
{
    if (!HasConditions()) {
        TBaseTree::DoCopy();
        return;
    }
    QStringList lines;
    SaveState(lines);
    auto *data = new QMimeData;
    QByteArray bytes = lines.join(QLatin1String("\r\n")).toUtf8();
    // The private format ends with a zero byte, and DoPaste cuts the data at the first one. The
    // plain text beside it holds just the active expression, for pasting into other programs.
    bytes.append('\0');
    data->setData(kClipFormat, bytes);
    data->setText(ActiveExpression());
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
}

void TFlatFilter::DoPaste()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat(kClipFormat)) return;
    QByteArray bytes = data->data(kClipFormat);
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0) bytes.truncate(end);
    QString text = QString::fromUtf8(bytes);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Pasting goes through LoadState like a file, so the structure check applies and a filter from
    // a differently built dataset is reported.
    LoadState(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
}

void TFlatFilter::CutAll()
{
    if (!HasConditions()) return;
    // The copy has to come first, because it reads the conditions that EraseAll deletes.
    DoCopy();
    EraseAll();
}

void TFlatFilter::EditEnded()
{
    QTreeWidgetItem *edited = EditedNode();
    if (!IsCondition(edited)) return;
    // The edit has changed just the caption; this brings the stored value into line with it before
    // the filter is built.
    SetConditionValue(edited, edited->text(0));
    ApplyFilter();
}

// ---- focus and selection -------------------------------------------------------------------------

void TFlatFilter::DoEnter()
{
    FocusSteps();
}

// Tells the bus which control, node and field are current. Without a node or bus it does nothing.
void TFlatFilter::FocusSteps()
{
    TDatabus *bus = m_node ? m_node->GetNodeBus() : nullptr;
    if (!bus) return;
    if (hasFocus()) {
        bus->SetActiveControl(this);
        bus->SelectNode(m_node);
    }
    // Even without focus the field is passed on while the bus still has this tree as its active
    // control.
    if (hasFocus() || bus->GetActiveControl() == this) bus->SetCurrentField(m_currentField);
}

void TFlatFilter::SelectionChanged()
{
    if (!IsNodeUsable() || m_clearing) return;
    TField *field = FieldOf(currentItem());
    // Moving between conditions of one field does not change the field, so neither the bus nor
    // OnFieldSelect is troubled.
    if (field == m_currentField) return;
    m_currentField = field;
    if (TDatabus *bus = m_node->GetNodeBus();
        bus && (hasFocus() || bus->GetActiveControl() == this))
        bus->SetCurrentField(field);
    if (OnFieldSelect) OnFieldSelect(this);
}

// ---- input ---------------------------------------------------------------------------------------

void TFlatFilter::keyPressEvent(QKeyEvent *event)
{
    RunGuarded([&] {
        // Qt marks keys of the numeric pad with a modifier of their own. Without masking it, Enter
        // on the pad would fail the test for no modifiers.
        const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
        const bool enter = ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
                            mods == Qt::NoModifier) ||
                           (event->key() == Qt::Key_M && mods == Qt::ControlModifier);
        // While a caption is edited, Space, Delete and Enter belong to the editor and go to the
        // base class.
        if (!IsEditing()) {
            if (enter || (event->key() == Qt::Key_Space && mods == Qt::NoModifier)) {
                ToggleItem(Selected());
                event->accept();
                return;
            }
            if (event->key() == Qt::Key_Delete && mods == Qt::NoModifier) {
                DeleteSelected();
                event->accept();
                return;
            }
            if (event->matches(QKeySequence::Cut)) {
                CutAll();
                event->accept();
                return;
            }
        }
        TBaseTree::keyPressEvent(event);
    });
}

void TFlatFilter::mousePressEvent(QMouseEvent *event)
{
    RunGuarded([&] {
        QTreeWidgetItem *item = nullptr;
        if (event->button() == Qt::LeftButton &&
            HitTest(event->position().toPoint(), &item) == hpState) {
            // A press on the state picture switches the item on; the release decides.
            m_hitItem = item;
            // The state before the press must be saved, because the next line changes it and the
            // release needs the old one.
            m_hitWasOn = IsItemOn(item);
            SetActive(item, true);
            event->accept();
            return;
        }
        // Cleared so that an item chosen while the base class handles the press is kept; otherwise
        // the item under the pointer is taken.
        m_hitItem = nullptr;
        TBaseTree::mousePressEvent(event);
        if (!m_hitItem) m_hitItem = itemAt(event->position().toPoint());
    });
}

void TFlatFilter::mouseReleaseEvent(QMouseEvent *event)
{
    RunGuarded([&] {
        QTreeWidgetItem *item = nullptr;
        if (event->button() == Qt::LeftButton && m_hitItem &&
            HitTest(event->position().toPoint(), &item) == hpState && item == m_hitItem) {
            bool anyOn = false;
            for (int i = 0; i < m_hitItem->childCount(); ++i)
                anyOn = anyOn || IsItemOn(m_hitItem->child(i));
            // An item that was on goes off, and a field with no active condition cannot stay on.
            // Pressing an off condition leaves it on; pressing an off field with no active
            // conditions turns it on and here off again.
            if (m_hitWasOn || (IsFieldItem(m_hitItem) && !anyOn)) SetActive(m_hitItem, false);
            // The filter is written only if press and release together changed the state, so the
            // case of the empty field costs nothing.
            if (IsItemOn(m_hitItem) != m_hitWasOn) ApplyFilter();
            event->accept();
            return;
        }
        TBaseTree::mouseReleaseEvent(event);
    });
}

void TFlatFilter::contextMenuEvent(QContextMenuEvent *event)
{
    RunGuarded([&] {
        QTreeWidgetItem *item = nullptr;
        const THitPart part = HitTest(event->pos(), &item);
        // The commands of all three menus act on m_hitItem, so it is set before one opens. A click
        // on empty space falls back to the selected item.
        m_hitItem = item ? item : Selected();
        const QPoint at = event->globalPos();
        if (IsCondition(item) && part == hpImage) {
            m_kindPopup->Popup(at.x(), at.y());
        } else if (part == hpState &&
                   ((IsCondition(item) && item->parent()->indexOfChild(item) > 0) ||
                    (IsFieldItem(item) && item != m_fieldItems.first()))) {
            m_joinerPopup->Popup(at.x(), at.y());
        } else {
            UpdatePopup();
            m_popup->Popup(at.x(), at.y());
        }
        event->accept();
    });
}

// ---- menus ---------------------------------------------------------------------------------------

void TFlatFilter::BuildPopups()
{
    // Wraps each command so that it runs through RunGuarded, as the input handlers do, and fits
    // the signature of a menu handler.
    const auto guarded = [](std::function<void()> work) {
        return [work](TObject *) { RunGuarded(work); };
    };
    m_popup = std::make_unique<TPopupMenu>(nullptr);
    TPopupMenu *menu = m_popup.get();
    // UpdatePopup finds the commands by the names given here and uses the result without a test,
    // so a name has to be changed in both places.
    AddMenuCommand(LexiconText(240), menu, false, guarded([this] { EditViewSettings(); }))
        ->SetName(QStringLiteral("View"));
    AddMenuCommand(LexiconText(212), menu, true, guarded([this] { CreateFolder(); }))
        ->SetName(QStringLiteral("CreateFolder"));
    AddMenuCommand(LexiconText(122), menu, true, guarded([this] { OpenFile(); }))
        ->SetName(QStringLiteral("Open"));
    AddMenuCommand(LexiconText(126), menu, false, guarded([this] {
                       if (m_fileName.isEmpty())
                           SaveAs();
                       else
                           SaveToFile(m_fileName);
                   }))
        ->SetName(QStringLiteral("Save"));
    AddMenuCommand(LexiconText(245), menu, false, guarded([this] { SaveAs(); }))
        ->SetName(QStringLiteral("SaveAs"));
    AddMenuCommand(LexiconText(166), menu, true, guarded([this] { AddConditionAtHit(); }))
        ->SetName(QStringLiteral("Add"));
    AddMenuCommand(LexiconText(157), menu, true, guarded([this] {
                       if (IsCondition(m_hitItem)) DeleteCondition(m_hitItem);
                   }))
        ->SetName(QStringLiteral("Delete"));
    AddMenuCommand(LexiconText(159), menu, false, guarded([this] {
                       if (IsFieldItem(m_hitItem)) EraseConditions(m_hitItem);
                   }))
        ->SetName(QStringLiteral("Erase"));
    AddMenuCommand(LexiconText(160), menu, false, guarded([this] { EraseAll(); }))
        ->SetName(QStringLiteral("EraseAll"));
    AddMenuCommand(LexiconText(84), menu, true,
                   guarded([this] { SetUserFilterActive(!IsUserFilterActive()); }))
        ->SetName(QStringLiteral("Filter"));
    AddMenuCommand(LexiconText(45), menu, true, guarded([this] { ShowProperties(); }))
        ->SetName(QStringLiteral("Properties"));

    m_joinerPopup = std::make_unique<TPopupMenu>(nullptr);
    // The joiner is captured by value because the handler runs long after the loop has ended; the
    // same holds for the kind below.
    for (TFilterJoiner joiner : {fjAnd, fjOr})
        AddMenuCommand(LexiconText(joiner == fjAnd ? 410 : 411), m_joinerPopup.get(), false,
                       guarded([this, joiner] { SetJoiner(m_hitItem, joiner); }));
    m_kindPopup = std::make_unique<TPopupMenu>(nullptr);
    for (int kind = 0; kind < kFilterCompareCount; ++kind)
        AddMenuCommand(m_kindTexts[kind], m_kindPopup.get(), false,
                       guarded([this, kind] { SetConditionKind(m_hitItem, kind); }));
}

// Sets which commands are enabled for the current m_hitItem, which contextMenuEvent has chosen
// just before.
void TFlatFilter::UpdatePopup()
{
    TMenuItem *root = m_popup->Items();
    const bool conditions = HasConditions();
    const auto item = [root](const char *name) -> TMenuItem * {
        for (int i = 0; i < root->Count(); ++i)
            if (root->Items(i)->Name() == QLatin1String(name)) return root->Items(i);
        return nullptr;
    };
    item("View")->SetEnabled(m_node != nullptr);
    // Needs active conditions, not just any: with all of them switched off the active expression
    // is empty.
    item("CreateFolder")->SetEnabled(conditions && !ActiveExpression().isEmpty());
    item("Open")->SetEnabled(!IsEmpty());
    item("Save")->SetEnabled(conditions && !m_fileName.isEmpty());
    item("SaveAs")->SetEnabled(conditions);
    item("Add")->SetEnabled(FieldItemOf(m_hitItem) != nullptr);
    item("Delete")->SetEnabled(IsCondition(m_hitItem));
    item("Erase")->SetEnabled(IsFieldItem(m_hitItem) && m_hitItem->childCount() > 0);
    item("EraseAll")->SetEnabled(conditions);
    item("Filter")->SetEnabled(conditions);
    item("Filter")->SetChecked(IsUserFilterActive());
    item("Properties")->SetEnabled(conditions && PropertiesObject() && PropInspectorHook);
}

TField *TFlatFilter::PropertiesObject() const
{
    // The field of the hit item comes first, and the current field is used when there is no hit.
    if (TField *field = FieldOf(m_hitItem)) return field;
    return m_currentField;
}

void TFlatFilter::ShowProperties()
{
    if (!HasConditions() || !PropInspectorHook) return;
    if (TField *field = PropertiesObject()) PropInspectorHook(field);
}

bool TFlatFilter::event(QEvent *event)
{
    if (event->type() == QEvent::Type(wmShowInInspector)) {
        RunGuarded([this] {
            // This request comes without a click, so the selected item takes the place of an
            // earlier hit.
            m_hitItem = Selected();
            ShowProperties();
        });
        return true;
    }
    return TBaseTree::event(event);
}

void TFlatFilter::ApplySetup()
{
    if (!m_node) return;
    TFilterSetup *setup = m_node->Style()->Filter();
    TFont font;
    setup->Font()->AssignToFont(&font);
    setFont(font.ToQFont());
    QPalette colors = palette();
    colors.setColor(QPalette::Base, ColorToQColor(setup->Color()));
    setPalette(colors);
}

void TFlatFilter::EditViewSettings()
{
    if (!m_node) return;
    TFilterSetup *setup = m_node->Style()->Filter();
    bool toAll = false;
    // The leading colons call the free function; without them the name would mean this method.
    // False leaves all settings as they are.
    if (!::EditViewSettings(QString(), QString(), setup, QString(), false, toAll)) return;
    ApplySetup();
    // The builder looks alike over every node of the bus.
    if (TDatabus *bus = m_node->GetNodeBus())
        for (TProtoNode *each : bus->Nodes())
            if (TDataNode *other = each ? each->AsDataNode() : nullptr)
                if (other != m_node) other->Style()->Filter()->Assign(setup);
}

// Replaces the menu merged before with another one, or just removes it when other is null.
// m_merged counts the items added: none, the submenu, or the submenu and a separator.
void TFlatFilter::MergeMenu(TPopupMenu *other, int index, const QString &caption)
{
    TMenuItem *root = m_popup->Items();
    // Items after a deleted one move up, so deleting at the same index again takes the next. The
    // bound keeps the index on the last item. The caller must pass the index used for the previous
    // merge, as it is not stored.
    for (int i = 0; i < m_merged && root->Count() > 0; ++i)
        root->Delete(std::min(index, root->Count() - 1));
    m_merged = 0;
    if (!other) return;
    index = std::clamp(index, 0, root->Count());
    const bool hadItems = root->Count() > 0;
    if (!InsertMenuAsSubmenu(other, m_popup.get(), index, caption)) return;
    m_merged = 1;
    if (hadItems) {
        // The submenu first, the separator after it.
        TMenuItem *separator = root->Items(index);
        root->Remove(separator);
        root->Insert(index + 1, separator);
        m_merged = 2;
    }
}

void TFlatFilter::OpenFile()
{
    QString name = m_fileName;
    const QString filter = Format(LexiconText(324), {kFileExt});
    if (!ExecuteOpenDialog(name, filter, LexiconText(122))) return;
    LoadFromFile(name);
    // Remembered only after loading, so a file that makes LoadFromFile throw does not become the
    // target of Save.
    m_fileName = name;
}

void TFlatFilter::SaveAs()
{
    QString name = m_fileName;
    const QString filter = Format(LexiconText(324), {kFileExt});
    if (!ExecuteSaveDialog(name, filter, LexiconText(245))) return;
    QFileInfo info(name);
    // The last suffix is replaced by the filter extension, so "cities.old.txt" is written as
    // "cities.old.flt".
    SaveToFile(info.path() + QLatin1Char('/') + info.completeBaseName() + kFileExt);
    m_fileName = name;
}

void TFlatFilter::CreateFolder()
{
    if (!IsNodeUsable()) return;
    bool ok = false;
    const QString label =
        QInputDialog::getText(this, StripHotkey(LexiconText(212)), LexiconText(187),
                              QLineEdit::Normal, m_node->DisplayLabel(), &ok);
    // Cancelling the dialog or leaving the name empty creates nothing.
    if (ok && !label.isEmpty()) m_node->DuplicateAs(label, true);
}

// ---- pictures ------------------------------------------------------------------------------------

QPixmap TFlatFilter::StatePicture(int index) const
{
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = FilterStateOn(index);
    painter.setPen(palette().color(QPalette::Text));
    painter.setBrush(palette().color(QPalette::Base));
    // The check box, then the joiner mark in the seven pixels after it.
    painter.drawRect(QRectF(0.5, 4.5, 8, 8));
    if (on) {
        painter.setPen(QPen(QColor(0, 128, 0), 2));
        painter.drawPolyline(QPolygonF({QPointF(2, 8.5), QPointF(4, 10.5), QPointF(7.5, 6)}));
    }
    const TFilterJoiner joiner = FilterStateJoiner(index);
    if (joiner != fjNone) {
        QFont font = painter.font();
        font.setPixelSize(8);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(joiner == fjAnd ? QColor(0, 0, 160) : QColor(192, 96, 0));
        painter.drawText(QRect(9, 0, 7, 16), Qt::AlignCenter,
                         joiner == fjAnd ? QStringLiteral("&") : QStringLiteral("|"));
    }
    return picture;
}

QPixmap TFlatFilter::KindPicture(int index) const
{
    // Indexes from 8 up are field types, the lower ones comparison kinds.
    if (index >= kFieldImages) {
        // The field type glyphs are the field view's.
        static const QList<QImage> types = [] {
            const TFieldImageList list;
            QList<QImage> images;
            for (int i = 0; i < list.Count(); ++i) images << list.Image(i);
            return images;
        }();
        // An index past the end of the list gives an empty image rather than an error, because
        // value() returns a default.
        return QPixmap::fromImage(types.value(std::clamp(index - kFieldImages, 0, 9)));
    }
    // The order must match the comparison kinds, since the kind is used directly as the index.
    static const char16_t *const kinds[] = {u"=",      u"\u2260", u">",      u"<",
                                            u"\u2265", u"\u2264", u"\u2205", u"!\u2205"};
    QPixmap picture(16, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setBold(true);
    // The null signs are drawn smaller because one of them is two characters wide and has to fit
    // in 16 pixels.
    font.setPixelSize(index >= cmpZ ? 9 : 12);
    painter.setFont(font);
    painter.setPen(QColor(128, 0, 128));
    painter.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter,
                     QString::fromUtf16(kinds[std::clamp(index, 0, kFieldImages - 1)]));
    return picture;
}
