// Colour schemes: their rules, the conditions of a rule and the script made of them, and
// finding the rule that colours the current record.

#include "lumivane/model/settings/color_scheme.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/settings/color_prop.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/classes/filer.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/db/dataset.h"
#include "platform/db/field_types.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"

#include <QRegularExpression>

namespace {

bool IsTrueOutcome(const Variant &outcome)
{
    return !outcome.IsNull() && !outcome.IsEmpty() && outcome.AsBoolean();
}

constexpr int kCaptionScheme = 55;
constexpr int kCaptionCondition = 56;

// The script words of the comparisons, in their order.
const char *const kComparisonWords[] = {
    "=",        "<>",           ">",          ">=",      "<",
    "<=",       "IsNull",       "IsNotNull",  "IsEmpty", "IsNotEmpty",
    "SameText", "ContainsText", "StartsText", "EndsText"};

QString ComparisonWord(TComparison c)
{
    return QString::fromLatin1(kComparisonWords[c]);
}

// A text in single quotes, inner quotes doubled.
QString Quoted(const QString &text)
{
    QString inner = text;
    inner.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + inner + QLatin1Char('\'');
}

// The field's pick list holds only name=value lines.
bool HasNameValuePickList(TField *field)
{
    TDataNode *node = field ? dynamic_cast<TDataNode *>(field->Owner()) : nullptr;
    if (!node && field && field->DataSet())
        node = dynamic_cast<TDataNode *>(field->DataSet()->Owner());
    auto *plain = node ? dynamic_cast<TPlainExt *>(node->FindFieldExt(field)) : nullptr;
    TStrings *list = plain && plain->Editor() ? plain->Editor()->Strings() : nullptr;
    if (!list || list->Count() == 0) return false;
    for (int i = 0; i < list->Count(); ++i)
        if (!list->Strings(i).contains(QLatin1Char('='))) return false;
    return true;
}

bool IsQuotedType(TField *field)
{
    switch (field->DataType()) {
        case ftString:
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftFixedChar:
        case ftWideString:
            return true;
        default:
            return false;
    }
}

// The text is one literal of the script language of the field's kind: a number (an optional
// minus, digits, a fraction or an exponent) for number fields, true or false for boolean ones.
// Anything else would be read as more of the script than the value.
bool IsLiteralOfField(TField *field, const QString &text)
{
    if (field->DataType() == ftBoolean)
        return text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
               text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0;
    if (!IsNumericFieldType(field->DataType())) return false;
    static const QRegularExpression number(
        QStringLiteral("^-?[0-9]+(\\.[0-9]*|[eE][+-]?[0-9]+)?$"));
    return number.match(text).hasMatch();
}

// The configuration section of the named parameters a condition on the field may use.
QString ParamSection(TField *field)
{
    QString type;
    switch (field->DataType()) {
        case ftDate:
        case ftTime:
        case ftDateTime:
            type = QStringLiteral("DateTime");
            break;
        default:
            type = dynamic_cast<TStringField *>(field) ? QStringLiteral("String")
                                                       : FieldTypeName(field->DataType()).mid(2);
    }
    return AppendUILanguage(QStringLiteral("Strings,Params,") + TConfigMan::PathElement(type));
}

// The expression is the Value of one of the configured parameters for the field: only those go
// into the script as they are.
bool IsConfiguredExpr(TField *field, const QString &expr)
{
    return ConfigMan && !ConfigMan->ReadNameOfValue(expr, ParamSection(field)).isEmpty();
}

// The owner of a scheme is being made, read or freed.
bool OwnerBusy(TComponent *owner)
{
    return !owner || owner->InState(csLoading) || owner->InState(csReading) ||
           owner->InState(csDestroying);
}

} // namespace

const TTypeInfo *TTypeInfoOf<TBoolOperator>::Get()
{
    static const TTypeInfo *info = lv_typeinfo::MakeEnum("TBoolOperator", "_And, _Or");
    return info;
}

const TTypeInfo *TTypeInfoOf<TComparison>::Get()
{
    static const TTypeInfo *info = lv_typeinfo::MakeEnum(
        "TComparison", "Equal, NotEqual, Greater, GreaterOrEqual, Less, LessOrEqual, Is_Null, "
                       "Is_Not_Null, Is_Empty, Is_Not_Empty, Same_Text, Contains_Text, "
                       "Starts_Text, Ends_Text");
    return info;
}

// ---- TConditionItem ------------------------------------------------------------------------------

LV_PUBLISHED(TConditionItem, TCollectionItem)
{
    c.Prop("Value", &Self::Value, &Self::SetValue);
    c.Prop("Operator", &Self::Operator, &Self::SetOperator).Default(boAnd);
    c.Prop("Comparison", &Self::Comparison, &Self::SetComparison).Default(cmpEqual);
}

TConditionItem::TConditionItem(TCollection *collection) : TCollectionItem(collection) {}

void TConditionItem::SetValue(const Variant &value)
{
    m_value = value;
    if (!value.IsEmpty()) m_expr.clear();
    Changed();
}

void TConditionItem::SetOperator(TBoolOperator value)
{
    if (value == m_operator) return;
    m_operator = value;
    Changed();
}

void TConditionItem::SetComparison(TComparison value)
{
    if (value == m_comparison) return;
    m_comparison = value;
    Changed();
}

void TConditionItem::SetExpr(const QString &value)
{
    if (value == m_expr) return;
    m_expr = value;
    if (!value.isEmpty()) m_value = Variant();
    Changed();
}

void TConditionItem::Changed()
{
    TCollectionItem::Changed(false);
}

TColorScheme *TConditionItem::Scheme() const
{
    auto *list = dynamic_cast<TPredicateList *>(Collection());
    TColorItem *item = list ? list->ColorItem() : nullptr;
    return item ? item->Scheme() : nullptr;
}

TField *TConditionItem::GetField() const
{
    TColorScheme *scheme = Scheme();
    TFieldExt *ext = scheme ? scheme->OwnerExtension() : nullptr;
    return ext ? ext->Field() : nullptr;
}

QString TConditionItem::Render(bool first) const
{
    TField *field = GetField();
    if (!field) return QString();
    const bool hasExpr = !m_expr.isEmpty();
    // An expression that is no configured parameter (a stream may carry any) is only text.
    const bool trusted = hasExpr && IsConfiguredExpr(field, m_expr);
    const QString v = hasExpr                                   ? m_expr
                      : (m_value.IsEmpty() || m_value.IsNull()) ? QString()
                                                                : m_value.AsString();
    const bool isNull = !hasExpr && (m_value.IsEmpty() || m_value.IsNull());
    const QString prefix =
        first ? QString() : (m_operator == boOr ? QStringLiteral("or ") : QStringLiteral("and "));
    TComparison c = m_comparison;
    if (c == cmpEqual && isNull) c = cmpIsEmpty;
    if (c == cmpNotEqual && isNull) c = cmpIsNotEmpty;
    const bool nameValue = HasNameValuePickList(field);
    const bool useText = (c >= cmpSameText && c <= cmpEndsText) ||
                         dynamic_cast<TStringField *>(field) || nameValue ||
                         (field->Calculated() && !dynamic_cast<TComputedField *>(field));
    const QString prop = useText ? QStringLiteral("Text") : QStringLiteral("Value");
    const QString quoted = trusted ? v : Quoted(v);
    const QString name = field->FieldName();
    const QString word = ComparisonWord(c);
    QString text;
    if (c <= cmpLessOrEqual) {
        QString operand;
        if (isNull)
            operand = useText ? QStringLiteral("''") : QStringLiteral("null");
        else if (trusted || IsQuotedType(field) || nameValue || !IsLiteralOfField(field, v))
            operand = quoted;
        else
            operand = v;
        text = QStringLiteral("%1(%2.%3 %4 %5)").arg(prefix, name, prop, word, operand);
    } else if (c <= cmpIsNotEmpty) {
        // One blank between the operator and the test.
        text = QStringLiteral("%1 %2.%3 ").arg(prefix.trimmed(), name, word);
    } else if (c == cmpSameText || c == cmpContainsText) {
        text = QStringLiteral("%1 %2(%3.%4,%5)").arg(prefix.trimmed(), word, name, prop, quoted);
    } else {
        text = QStringLiteral("%1 %2(%3,%4.%5)").arg(prefix.trimmed(), word, quoted, name, prop);
    }
    while (text.startsWith(QLatin1Char(' '))) text.remove(0, 1);
    return text;
}

QString TConditionItem::DisplayName() const
{
    return QStringLiteral("%1 %2").arg(LexiconText(kCaptionCondition)).arg(Index() + 1);
}

void TConditionItem::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TConditionItem *>(source);
    if (!other) return TCollectionItem::Assign(source);
    m_value = other->m_value;
    m_operator = other->m_operator;
    m_comparison = other->m_comparison;
    m_expr = other->m_expr;
    Changed();
}

void TConditionItem::DefineProperties(TFiler *filer)
{
    TCollectionItem::DefineProperties(filer);
    auto *ancestor = dynamic_cast<TConditionItem *>(filer->Ancestor());
    const bool hasData = ancestor ? ancestor->m_expr != m_expr : !m_expr.isEmpty();
    filer->DefineProperty(
        QStringLiteral("Expr"), [this](TReader *reader) { m_expr = reader->ReadString(); },
        [this](TWriter *writer) { writer->WriteString(m_expr); }, hasData);
}

// ---- TDbConditionItem ----------------------------------------------------------------------------

LV_PUBLISHED(TDbConditionItem, TConditionItem)
{
    c.Prop("DataField", &Self::DataField, &Self::SetDataField).Stored(false);
}

TDbConditionItem::TDbConditionItem(TCollection *collection) : TConditionItem(collection) {}

TField *TDbConditionItem::GetField() const
{
    if (m_field) return m_field;
    TColorScheme *scheme = Scheme();
    TDataNode *node = scheme ? scheme->OwnerNode() : nullptr;
    TDataSet *ds = node ? node->DataSet() : nullptr;
    if (ds && !m_fieldName.isEmpty()) m_field = ds->FindField(m_fieldName);
    return m_field;
}

QString TDbConditionItem::DataField() const
{
    TField *field = GetField();
    return field ? field->DisplayLabel() : m_fieldName;
}

void TDbConditionItem::SetDataField(const QString &value)
{
    QString name = value;
    TColorScheme *scheme = Scheme();
    TDataNode *node = scheme ? scheme->OwnerNode() : nullptr;
    if (TDataSet *ds = node ? node->DataSet() : nullptr) {
        for (TField *field : ds->Fields())
            if (field->DisplayLabel().compare(value, Qt::CaseInsensitive) == 0) {
                name = field->FieldName();
                break;
            }
    }
    if (name == m_fieldName) return;
    m_fieldName = name;
    m_field = nullptr;
    Changed();
}

void TDbConditionItem::Assign(TPersistent *source)
{
    if (auto *other = dynamic_cast<TDbConditionItem *>(source)) {
        m_fieldName = other->m_fieldName;
        m_field = nullptr;
    }
    TConditionItem::Assign(source);
}

void TDbConditionItem::DefineProperties(TFiler *filer)
{
    TConditionItem::DefineProperties(filer);
    auto *ancestor = dynamic_cast<TDbConditionItem *>(filer->Ancestor());
    const bool hasData = ancestor ? ancestor->m_fieldName != m_fieldName : !m_fieldName.isEmpty();
    filer->DefineProperty(
        QStringLiteral("DFN"),
        [this](TReader *reader) {
            m_fieldName = reader->ReadString();
            m_field = nullptr;
        },
        [this](TWriter *writer) { writer->WriteString(m_fieldName); }, hasData);
}

// ---- TPredicateList ------------------------------------------------------------------------------

LV_PUBLISHED(TPredicateList, TOwnedCollection) {}

TPredicateList::TPredicateList(TColorItem *item, TClass conditionClass)
    : TOwnedCollection(item, conditionClass ? conditionClass : TConditionItem::StaticClassInfo()),
      m_item(item)
{}

QString TPredicateList::Render() const
{
    QStringList parts;
    bool first = true;
    for (int i = 0; i < Count(); ++i) {
        const QString text = Conditions(i)->Render(first);
        if (text.isEmpty()) continue;
        parts << text;
        first = false;
    }
    return parts.join(QLatin1Char(' '));
}

void TPredicateList::Update(TCollectionItem *)
{
    if (TColorScheme *scheme = m_item ? m_item->Scheme() : nullptr) scheme->UpdateItem(m_item);
}

// ---- TColorItem ----------------------------------------------------------------------------------

LV_PUBLISHED(TColorItem, TCollectionItem)
{
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(true);
    ColorProp(c, "Color", &Self::Color, &Self::SetColor, clDefault);
    ColorProp(c, "FontColor", &Self::FontColor, &Self::SetFontColor, clDefault);
    c.Prop("FontStyle", &Self::FontStyle, &Self::SetFontStyle).Default(TFontStyles());
    c.Prop("Predicates", &Self::Predicates, &Self::SetPredicates).Stored(&Self::IsPredicatesStored);
    c.Prop("OnCompare", &Self::OnCompare, &Self::SetOnCompare);
}

TColorItem::TColorItem(TCollection *collection) : TCollectionItem(collection)
{
    // The conditions are of the class the scheme was made with.
    auto *scheme = dynamic_cast<TColorScheme *>(collection);
    m_predicates = new TPredicateList(this, scheme ? scheme->ConditionClass() : nullptr);
}

TColorItem::~TColorItem()
{
    // While its bus goes the test task goes with the bus's other components (it may be gone
    // already); otherwise it goes with the item.
    if (m_taskBus && m_taskBus->IsAlive() && !m_taskBus->InState(csDestroying)) FreeGenerated();
    m_generated = nullptr;
    delete m_predicates;
}

TColorScheme *TColorItem::Scheme() const
{
    return dynamic_cast<TColorScheme *>(Collection());
}

void TColorItem::FreeGenerated()
{
    TProTask *task = std::exchange(m_generated, nullptr);
    delete task;
}

void TColorItem::Changed()
{
    if (TColorScheme *scheme = Scheme()) scheme->UpdateItem(this);
}

void TColorItem::SetColor(TColor value)
{
    m_color = value;
    Changed();
}

void TColorItem::SetFontColor(TColor value)
{
    m_fontColor = value;
    Changed();
}

void TColorItem::SetFontStyle(TFontStyles value)
{
    m_fontStyle = value;
    Changed();
}

void TColorItem::SetPredicates(TPredicateList *value)
{
    if (value && value != m_predicates) m_predicates->Assign(value);
}

void TColorItem::SetOnCompare(TProTask *task)
{
    if (task == m_onCompare && !m_generated) return;
    m_onCompare = task;
    TColorScheme *scheme = Scheme();
    if (task && scheme && scheme->OwnerComponent())
        task->FreeNotification(scheme->OwnerComponent());
    FreeGenerated();
    Changed();
}

TProTask *TColorItem::TestTask()
{
    if (m_onCompare) return m_onCompare;
    if (m_generated) return m_generated;
    TColorScheme *scheme = Scheme();
    TDatabus *bus = scheme ? BusOfComponent(scheme->OwnerComponent()) : nullptr;
    TClass taskClass = FindClass(QStringLiteral("TTask"));
    if (!bus || !taskClass || !taskClass->NewComponent) return nullptr;
    auto *task = dynamic_cast<TProTask *>(taskClass->NewComponent(bus));
    if (!task) return nullptr;
    // The test is made for this item only: it is not stored with the bus.
    task->SetTransient(true);
    task->FreeNotification(scheme->OwnerComponent());
    m_generated = task;
    m_taskBus = bus;
    RebuildScript();
    return task;
}

void TColorItem::RebuildScript()
{
    if (!m_generated) return;
    m_generated->Script()->SetText(m_predicates->Render());
}

void TColorItem::UnlinkTask(TComponent *task)
{
    if (!task) return;
    if (m_generated && static_cast<TComponent *>(m_generated) == task) m_generated = nullptr;
    if (m_onCompare && static_cast<TComponent *>(m_onCompare) == task) {
        m_onCompare = nullptr;
        FreeGenerated();
        Changed();
    }
}

QString TColorItem::DisplayName() const
{
    return QStringLiteral("%1 %2").arg(LexiconText(kCaptionScheme)).arg(Index() + 1);
}

void TColorItem::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TColorItem *>(source);
    if (!other) return TCollectionItem::Assign(source);
    m_color = other->m_color;
    m_fontColor = other->m_fontColor;
    m_fontStyle = other->m_fontStyle;
    m_predicates->Assign(other->m_predicates);
    Changed();
}

// ---- TColorScheme --------------------------------------------------------------------------------

LV_PUBLISHED(TColorScheme, TOwnedCollection)
{
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(true);
}

TColorScheme::TColorScheme(TComponent *owner, TClass conditionClass)
    : TOwnedCollection(owner, TColorItem::StaticClassInfo()), m_owner(owner),
      m_conditionClass(conditionClass)
{}

TDataNode *TColorScheme::OwnerNode() const
{
    if (auto *node = dynamic_cast<TDataNode *>(m_owner)) return node;
    if (auto *ext = dynamic_cast<TFieldExt *>(m_owner)) return ext->Node();
    return nullptr;
}

TFieldExt *TColorScheme::OwnerExtension() const
{
    return dynamic_cast<TFieldExt *>(m_owner);
}

bool TColorScheme::CanUpdate() const
{
    if (OwnerBusy(m_owner)) return false;
    TDatabus *bus = BusOfComponent(m_owner);
    return bus && bus->IsAlive() && !bus->HasState(bsMerging);
}

void TColorScheme::Update(TCollectionItem *item)
{
    if (auto *colorItem = dynamic_cast<TColorItem *>(item)) {
        UpdateItem(colorItem);
    } else if (!item) {
        for (int i = 0; i < Count(); ++i) UpdateItem(ColorItems(i));
    }
}

void TColorScheme::UpdateItem(TColorItem *item)
{
    if (!CanUpdate()) return;
    if (item) item->RebuildScript();
    // The views show the new colours.
    if (TFieldExt *ext = OwnerExtension()) {
        ext->NotifyFieldChanged();
    } else if (TDataNode *node = OwnerNode()) {
        TDataSet *ds = node->DataSet();
        if (ds && ds->Active()) ds->DataEvent(deLayoutChange);
    }
}

TColorItem *TColorScheme::FindMatch()
{
    TDataNode *node = OwnerNode();
    if (!m_enabled || Count() == 0 || !node || !node->HasData()) return nullptr;
    TDatabus *bus = node->GetNodeBus();
    for (int i = 0; i < Count(); ++i) {
        TColorItem *item = ColorItems(i);
        if (!item->Enabled()) continue;
        TProTask *task = item->TestTask();
        if (!task || task->Script()->Text().trimmed().isEmpty() || !task->CanExecute()) continue;
        task->SetRaiseErrors(true);
        bool matched = false;
        try {
            if (bus) {
                bus->RunTaskOn(task, this);
                matched = IsTrueOutcome(task->ResultValue());
            } else {
                matched = RunTask(task);
            }
        } catch (...) {
            item->SetEnabled(false);
            throw;
        }
        if (matched) return item;
    }
    return nullptr;
}

bool TColorScheme::RunTask(TProTask *task)
{
    if (!task) return false;
    task->SetOption(toShowStatus, false);
    task->SetResultValue(Variant(false));
    if (TFieldExt *ext = OwnerExtension())
        task->Execute(ext);
    else if (auto *node = dynamic_cast<TDataNode *>(m_owner))
        node->RunTaskFor(task);
    else
        task->Execute(m_owner);
    return IsTrueOutcome(task->ResultValue());
}

bool TColorScheme::ApplyMatch(TSchemeColors &colors)
{
    TColorItem *item = FindMatch();
    if (!item) return false;
    if (item->Color() != clDefault) colors.Color = item->Color();
    if (item->FontColor() != clDefault) colors.FontColor = item->FontColor();
    colors.FontStyle = colors.FontStyle + item->FontStyle();
    return true;
}

void TColorScheme::ResetFields()
{
    for (int i = 0; i < Count(); ++i) {
        TPredicateList *list = ColorItems(i)->Predicates();
        for (int j = 0; j < list->Count(); ++j) list->Conditions(j)->ResetField();
    }
}

void TColorScheme::Purge()
{
    TDataNode *node = OwnerNode();
    TDataSet *ds = node ? node->DataSet() : nullptr;
    if (!ds) return;
    for (int i = Count() - 1; i >= 0; --i) {
        TColorItem *item = ColorItems(i);
        TPredicateList *list = item->Predicates();
        bool changed = false;
        for (int j = list->Count() - 1; j >= 0; --j) {
            auto *condition = dynamic_cast<TDbConditionItem *>(list->Conditions(j));
            if (!condition) break;
            condition->ResetField();
            if (!ds->FindField(condition->DataFieldName())) {
                list->Delete(j);
                changed = true;
            }
        }
        if (changed && list->Count() == 0) Delete(i);
    }
}

void TColorScheme::UnlinkTask(TComponent *task)
{
    for (int i = 0; i < Count(); ++i) ColorItems(i)->UnlinkTask(task);
}

void TColorScheme::CollectTasks(QList<TProTask *> &list) const
{
    for (int i = 0; i < Count(); ++i) {
        TColorItem *item = ColorItems(i);
        if (TProTask *task = item->OnCompare(); task && !list.contains(task)) list.append(task);
    }
}

void RegisterColorSchemeClasses()
{
    RegisterClasses({TConditionItem::StaticClassInfo(), TDbConditionItem::StaticClassInfo(),
                     TPredicateList::StaticClassInfo(), TColorItem::StaticClassInfo(),
                     TColorScheme::StaticClassInfo()});
}
