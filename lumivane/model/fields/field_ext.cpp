#include "lumivane/model/fields/field_ext.h"

#include "lumivane/foundation/cipher.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/fields/old_values.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/rights.h"
#include "platform/classes/filer.h"
#include "platform/classes/reader.h"
#include "platform/db/dataset.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/scope_guard.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

LV_DEFINE_ENUM(TAutoGenMode, agNone, agAutoInc, agDefault);

namespace {

const char *const kTaskNames[fteCount] = {
    "OnFill",    "OnClear",   "OnClick",   "OnLoad",     "OnAutoInc",   "OnGetText",    "OnSetText",
    "OnExplore", "AfterUndo", "AfterRedo", "OnHandBook", "OnGetDefVal", "OnGetHandBook"};

template <int... E>
void PublishTasks(TClassBuilder<TFieldExt> &c, std::integer_sequence<int, E...>)
{
    (c.Prop(kTaskNames[E], &TFieldExt::TaskGetter<E>, &TFieldExt::TaskSetter<E>), ...);
}

constexpr int kMsgCannotRemove = 50035;

// Texts of a scrambled field are enciphered as code page 1251 bytes, and the cipher bytes are
// stored as the 1251 characters they stand for, as an 8-bit string column holds them. Every
// byte has its character, so the cipher text survives the trip through the field.
QString bytesToText(const QByteArray &bytes)
{
    return CodePageDecode(bytes, 1251);
}

QByteArray textToBytes(const QString &text)
{
    return CodePageEncode(text, 1251);
}

// The check value of a scramble key: a random salt and the SHA-256 of salt and key, both in
// hexadecimal. The key cannot be read back from it.
QString makeKeyCheck(const QString &key, const QByteArray &salt)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(salt);
    hash.addData(key.toUtf8());
    return QString::fromLatin1(salt.toHex()) + QLatin1Char(':') +
           QString::fromLatin1(hash.result().toHex());
}

bool keyMatchesCheck(const QString &key, const QString &check)
{
    const qsizetype colon = check.indexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    const QByteArray salt = QByteArray::fromHex(check.left(colon).toLatin1());
    return makeKeyCheck(key, salt) == check;
}

QString newKeyCheck(const QString &key)
{
    QByteArray salt(16, '\0');
    for (char &b : salt) b = char(QRandomGenerator::system()->bounded(256));
    return makeKeyCheck(key, salt);
}

} // namespace

// ---- Number texts ---------------------------------------------------------------------------

bool IsValidFieldNumberText(TFieldType type, const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool ok = false;
    switch (type) {
        case ftSmallint: {
            const qlonglong v = t.toLongLong(&ok);
            return ok && v >= -32768 && v <= 32767;
        }
        case ftWord: {
            const qlonglong v = t.toLongLong(&ok);
            return ok && v >= 0 && v <= 65535;
        }
        case ftInteger:
        case ftAutoInc: {
            const qlonglong v = t.toLongLong(&ok);
            return ok && v >= std::numeric_limits<qint32>::min() &&
                   v <= std::numeric_limits<qint32>::max();
        }
        case ftLargeint:
            t.toLongLong(&ok);
            return ok;
        default: {
            QString number = t;
            number.replace(QLatin1Char(','), QLatin1Char('.'));
            number.toDouble(&ok);
            return ok;
        }
    }
}

// ---- TFieldExt --------------------------------------------------------------------------------

LV_PUBLISHED(TFieldExt, TProtected)
{
    c.Prop("Permission", &Self::Permission, &Self::SetPermission);
    c.Prop("Aux", &Self::Aux, &Self::SetAux).Default(false);
    c.Prop("Field", &Self::Field, &Self::SetField).Stored(false);
    c.Prop("Hint", &Self::Hint, &Self::SetHint);
    c.Prop("Style", &Self::GetStyle, &Self::SetStyle);
    c.Prop("Remarks", &Self::Remarks, &Self::SetRemarks);
    c.Prop("Nullable", &Self::Nullable, &Self::SetNullable).Default(true);
    c.Prop("PseudoEdit", &Self::PseudoEdit, &Self::SetPseudoEdit).Default(false);
    c.Prop("AutoGenMode", &Self::AutoGenMode, &Self::SetAutoGenMode).Default(agNone);
    PublishTasks(c, std::make_integer_sequence<int, fteCount>());
}

TFieldExt::TFieldExt(TComponent *owner)
    : TProtected(owner), m_permission(std::make_unique<TFieldPermission>(this)),
      m_remarks(std::make_unique<TStringList>()), m_style(std::make_unique<TFieldStyle>(this))
{}

TFieldExt::~TFieldExt()
{
    Destroying();
    if (m_field) m_field->OnChange = nullptr;
    if (m_node) {
        try {
            SetNode(nullptr);
        } catch (...) {
            // Destructors never throw.
        }
    }
    m_field = nullptr;
}

QString TFieldExt::TaskEventName(TFieldTaskEvent event)
{
    return QString::fromLatin1(kTaskNames[event]);
}

void TFieldExt::SetPermission(TFieldPermission *value)
{
    m_permission->Assign(value);
}

void TFieldExt::SetStyle(TFieldStyle *value)
{
    m_style->Assign(value);
}

TStrings *TFieldExt::Remarks() const
{
    return m_remarks.get();
}

void TFieldExt::SetRemarks(TStrings *value)
{
    if (value == m_remarks.get()) return;
    if (value)
        m_remarks->Assign(*value);
    else
        m_remarks->Clear();
}

void TFieldExt::SetTask(TFieldTaskEvent event, TProTask *task)
{
    TProTask *old = m_tasks[event];
    if (old == task) return;
    m_tasks[event] = task;
    bool stillUsed = false;
    for (TProTask *t : m_tasks) stillUsed = stillUsed || t == old;
    if (old && !stillUsed) old->RemoveFreeNotification(this);
    if (task) task->FreeNotification(this);
}

void TFieldExt::SetField(TField *field)
{
    if (m_field == field) return;
    if (m_field) {
        m_field->OnChange = nullptr;
        m_field->RemoveFreeNotification(this);
    }
    ClearValues();
    m_field = field;
    if (field) {
        field->FreeNotification(this);
        // The name column of a list of nodes is no user data: no change handling.
        if (!m_node || !m_node->IsAgileNode())
            field->OnChange = [this](TField *f) { OnFieldChange(f); };
    }
}

void TFieldExt::SetNode(TDataNode *node)
{
    if (node == m_node) return;
    if (m_node) m_node->UnlistFieldExt(this);
    m_node = node;
    if (node) node->ListFieldExt(this);
}

TDatabus *TFieldExt::Bus() const
{
    return m_node ? m_node->GetNodeBus() : nullptr;
}

void TFieldExt::SetParentComponent(TComponent *parent)
{
    if (auto *node = dynamic_cast<TDataNode *>(parent)) SetNode(node);
}

void TFieldExt::ReadState(TReader *reader)
{
    if (auto *node = dynamic_cast<TDataNode *>(reader->Parent())) SetNode(node);
    TProtected::ReadState(reader);
}

void TFieldExt::Loaded()
{
    TProtected::Loaded();
    if (!m_field) return;
    m_permission->ApplyExpiry();
    if (m_field->Visible() && !CanView()) m_field->SetVisible(false);
}

void TFieldExt::Notification(TComponent *component, TOperation operation)
{
    if (operation == opRemove && !InState(csDestroying)) {
        if (component == m_editControl) {
            m_editControl = nullptr;
            m_editText = nullptr;
        }
        for (TProTask *task : m_tasks)
            if (task && static_cast<TComponent *>(task) == component) {
                UnlinkTask(task);
                break;
            }
        if (m_style) m_style->ColorScheme()->UnlinkTask(component);
        if (component == m_field) {
            m_field = nullptr;
            ClearValues();
        }
    }
    TProtected::Notification(component, operation);
}

void TFieldExt::UnlinkTask(TProTask *task)
{
    for (TProTask *&t : m_tasks)
        if (t == task) t = nullptr;
}

void TFieldExt::DefineProperties(TFiler *filer)
{
    TProtected::DefineProperties(filer);
    // The check value of a scrambled field's key: a wrong password is refused instead of
    // mixing values of two keys in one column.
    auto *ancestor = dynamic_cast<TFieldExt *>(filer->Ancestor());
    const bool hasData =
        !m_scrambleCheck.isEmpty() && (!ancestor || ancestor->m_scrambleCheck != m_scrambleCheck);
    filer->DefineProperty(
        QStringLiteral("KeyCheck"),
        [this](TReader *reader) { m_scrambleCheck = reader->ReadString(); },
        [this](TWriter *writer) { writer->WriteString(m_scrambleCheck); }, hasData);
}

void TFieldExt::Assign(TPersistent *source)
{
    if (auto *ext = dynamic_cast<TFieldExt *>(source)) CopyFrom(ext);
}

void TFieldExt::CopyFrom(TFieldExt *source)
{
    if (!source || source == this) return;
    TDatabus *bus = Bus();
    const bool sameBus = bus && bus == source->Bus();
    if (sameBus)
        for (int i = 0; i < fteCount; ++i) SetTask(TFieldTaskEvent(i), source->m_tasks[i]);
    m_style->Assign(source->GetStyle());
    if (m_field && source->m_field) {
        m_field->SetDisplayLabel(source->m_field->DisplayLabel());
        // Between buses the full set would also need the buses' about versions, which the
        // buses do not carry yet: only the same bus copies the full set.
        CopyFieldSettings(sameBus, source->m_field);
    }
}

void TFieldExt::CopyFieldSettings(bool full, TField *source)
{
    TField *field = m_field;
    if (!field || !source) return;
    if (full) {
        field->SetRequired(source->Required());
        field->SetAutoGenerateValue(source->AutoGenerateValue());
        field->SetDefaultExpression(source->DefaultExpression());
    }
    field->SetDisplayWidth(source->DisplayWidth());
    field->SetAlignment(source->Alignment());
    field->SetVisible(source->Visible());
    if (field->DataSet() && field->DataSet() == source->DataSet()) field->SetIndex(source->Index());
    if (!full || field->ClassType() != source->ClassType()) return;
    if (auto *s = dynamic_cast<TStringField *>(source)) {
        Q_UNUSED(s);
        field->SetEditMask(source->EditMask());
    } else if (auto *n = dynamic_cast<TNumericField *>(source)) {
        auto *target = static_cast<TNumericField *>(field);
        target->SetEditFormat(n->EditFormat());
        target->SetDisplayFormat(n->DisplayFormat());
        if (auto *f = dynamic_cast<TFloatField *>(source)) {
            auto *tf = static_cast<TFloatField *>(field);
            tf->SetCurrency(f->Currency());
            tf->SetPrecision(f->Precision());
        } else if (auto *i = dynamic_cast<TIntegerField *>(source)) {
            static_cast<TIntegerField *>(field)->SetRange(i->MinValue(), i->MaxValue());
        }
    } else if (auto *d = dynamic_cast<TDateTimeField *>(source)) {
        field->SetEditMask(source->EditMask());
        static_cast<TDateTimeField *>(field)->SetDisplayFormat(d->DisplayFormat());
    } else if (auto *b = dynamic_cast<TBooleanField *>(source)) {
        static_cast<TBooleanField *>(field)->SetDisplayValues(b->DisplayValues());
    }
}

TFieldExt *TFieldExt::CloneTo(TDataNode *node)
{
    if (!node || !m_field || !node->DataSet()) return nullptr;
    auto *field = static_cast<TField *>(DuplicateComponent(m_field, node));
    TOnFailure drop([&] { delete field; });
    const int index = m_field->Index();
    field->SetDataSet(node->DataSet());
    field->SetIndex(index);
    auto *ext = static_cast<TFieldExt *>(DuplicateComponent(this, node));
    ext->SetNode(node);
    ext->SetField(field);
    return ext;
}

void TFieldExt::AdoptField()
{
    if (!m_field || !Owner() || m_field->Owner() == Owner()) return;
    if (m_field->Owner()) m_field->Owner()->RemoveComponent(m_field);
    Owner()->InsertComponent(m_field);
}

void TFieldExt::EnsureNames()
{
    if (m_field && m_field->Name().isEmpty() && m_field->Owner())
        m_field->SetName(MakeUniqueComponentName(m_field->Owner(), QStringLiteral("F")));
    if (Name().isEmpty() && Owner()) SetName(MakeUniqueComponentName(Owner(), QStringLiteral("X")));
}

void TFieldExt::NotifyFieldChanged()
{
    if (IsStreaming() || !m_field || !m_field->DataSet()) return;
    m_field->DataSet()->DataEvent(deFieldChange, m_field);
}

// ---- rights and state -------------------------------------------------------------------------

bool TFieldExt::CanView()
{
    return m_permission->View()->IsGranted();
}

bool TFieldExt::CanSetup()
{
    return m_permission->Setup()->IsGranted() &&
           (!m_node || m_node->Permission()->Setup()->IsGranted());
}

bool TFieldExt::CanRemove()
{
    if (IsLatched()) return false;
    TDatabus *bus = Bus();
    return m_permission->Remove()->IsGranted() || !bus || bus->IsInDesignMode();
}

void TFieldExt::CheckRemove()
{
    if (CanRemove()) return;
    GetPrompter()->Fail({kMsgCannotRemove, m_field ? m_field->DisplayLabel() : Name()});
}

namespace {

/// The data set whose record's old values RememberOldValues is taking, with whether it can be
/// modified: asked once for the pass, in which no task runs that could change it.
const TDataSet *s_passedDataSet = nullptr;
bool s_passedCanModify = false;

/// Whether a data field can be modified (TField::CanModify for a field of kind fkData), its
/// data set's part answered by the pass over the record's fields when one runs.
bool DataFieldCanModify(const TField *field)
{
    const TDataSet *dataSet = field->DataSet();
    if (!dataSet || dataSet != s_passedDataSet) return field->CanModify();
    return !field->ReadOnly() && s_passedCanModify;
}

} // namespace

void RememberOldValues(const QList<TFieldExt *> &exts, const TDataSet *dataSet)
{
    // Whether a field's value is generated may be a task's answer, and a task may change
    // anything: with such a task the data set is asked for each field.
    for (TFieldExt *ext : exts)
        if (ext->Task(fteOnAutoInc)) dataSet = nullptr;
    TRestore<const TDataSet *> passed(s_passedDataSet, dataSet);
    TRestore<bool> canModify(s_passedCanModify, dataSet && dataSet->CanModify());
    for (TFieldExt *ext : exts) ext->RememberOldValue();
}

bool TFieldExt::CanEdit() const
{
    return m_field && m_field->FieldKind() == fkData && m_permission->Edit()->IsGranted() &&
           DataFieldCanModify(m_field) && !IsAutoValue();
}

bool TFieldExt::CanInsert() const
{
    return m_field && m_field->FieldKind() == fkData && m_permission->Insert()->IsGranted() &&
           DataFieldCanModify(m_field) && !IsAutoValue();
}

bool TFieldExt::CanModify() const
{
    const int state = m_node ? m_node->GetDataState() : int(dsInactive);
    if (state == dsEdit) return CanEdit();
    if (state == dsInsert) return CanInsert();
    return CanEdit() || CanInsert();
}

bool TFieldExt::IsReadOnly() const
{
    if (!m_field || !m_field->CanModify()) return false;
    if (IsAutoValue()) return true;
    // A scrambled field whose key is not known is never written: its values would be stored
    // in the clear next to enciphered ones.
    if (IsLockedScramble()) return true;
    const int state = m_node ? m_node->GetDataState() : int(dsInactive);
    const bool edit = m_permission->Edit()->IsGranted();
    const bool insert = m_permission->Insert()->IsGranted();
    if (state == dsEdit) return !edit;
    if (state == dsInsert) return !insert;
    return !(edit && insert);
}

bool TFieldExt::IsAutoValue() const
{
    if (m_autoGenMode == agAutoInc) return true;
    if (m_field) {
        if (m_field->DataType() == ftAutoInc || m_field->AutoGenerateValue() == arAutoInc)
            return true;
        if (m_field->DataType() == ftDataSet) return true;
    }
    TProTask *task = m_tasks[fteOnAutoInc];
    return task && task->CanExecute();
}

bool TFieldExt::IsDefaultAvailable() const
{
    if (m_autoGenMode == agDefault) return true;
    if (HasDefaultValue() || HasDefaultParam()) return true;
    if (m_field &&
        (!m_field->DefaultExpression().isEmpty() || m_field->AutoGenerateValue() == arDefault))
        return true;
    TProTask *task = m_tasks[fteOnGetDefVal];
    return task && task->CanExecute();
}

bool TFieldExt::IsKeyField() const
{
    return m_node && m_field && m_node->GetKeyFields().contains(m_field);
}

bool TFieldExt::IsUniqueField() const
{
    if (auto *plain = dynamic_cast<const TPlainExt *>(this); plain && plain->Unique()) return true;
    return m_node && m_field && m_node->IsSoleKeyField(m_field);
}

bool TFieldExt::IsDetailLinkField() const
{
    if (!m_node || !m_field || !m_node->DataSet()) return false;
    const QStringList names =
        m_node->DataSet()->MasterFields().split(QLatin1Char(';'), Qt::SkipEmptyParts);
    // The detail fields of a master link are the data set's index fields matched to the
    // master's fields, in order.
    if (names.isEmpty()) return false;
    const std::vector<TField *> indexFields = m_node->DataSet()->IndexFields();
    for (int i = 0; i < int(indexFields.size()) && i < names.size(); ++i)
        if (indexFields[i] == m_field) return true;
    return false;
}

bool TFieldExt::IsCopyableValue() const
{
    return CanInsert() && !IsDetailLinkField() && !IsKeyField() && !IsUniqueField();
}

bool TFieldExt::NeedsInsertValue() const
{
    return CanInsert() && !IsDetailLinkField() && !HasDefaultValue() && !HasDefaultParam() &&
           !IsBlob() && !(m_field && m_field->DataType() == ftADT);
}

bool TFieldExt::IsEditableValue() const
{
    return IsCopyableValue() &&
           !(m_field && (m_field->DataType() == ftADT || m_field->DataType() == ftDataSet));
}

bool TFieldExt::CanMassEdit() const
{
    return CanEdit() && m_permission->MassEdit()->IsGranted() && !m_permission->Scrambled();
}

bool TFieldExt::IsRequired() const
{
    return (m_field && m_field->Required()) || !m_nullable;
}

bool TFieldExt::IsBlob() const
{
    return m_field && m_field->IsBlob();
}

bool TFieldExt::IsGraphic() const
{
    return m_field && (dynamic_cast<TGraphicField *>(m_field) || m_field->DataType() == ftGraphic);
}

bool TFieldExt::NodeIsEditing() const
{
    const int state = m_node ? m_node->GetDataState() : int(dsInactive);
    return state == dsEdit || state == dsInsert;
}

bool TFieldExt::NodeIsInserting() const
{
    return m_node && m_node->GetDataState() == dsInsert;
}

bool TFieldExt::NodeIsEditingRecord() const
{
    return m_node && m_node->GetDataState() == dsEdit;
}

bool TFieldExt::NodeHasData() const
{
    return m_node && m_node->HasData();
}

bool TFieldExt::HasHandBook() const
{
    return m_tasks[fteOnHandBook] || m_tasks[fteOnGetHandBook];
}

QString TFieldExt::GetHandBookHint() const
{
    for (TFieldTaskEvent e : {fteOnHandBook, fteOnGetHandBook})
        if (TProTask *task = m_tasks[e]) {
            const TPropInfo *hint = task->ClassType()->FindProperty(QStringLiteral("Hint"));
            return hint && hint->GetStr ? hint->GetStr(task) : QString();
        }
    return QString();
}

bool TFieldExt::CanExplore() const
{
    TProTask *task = m_tasks[fteOnExplore];
    return task && task->CanExecute();
}

bool TFieldExt::HasLookupSource() const
{
    return HasHandBook() || GetLookupFieldExt() != nullptr;
}

bool TFieldExt::UsesDatePicker() const
{
    if (!m_field) return false;
    const TFieldType type = m_field->DataType();
    return (type == ftDate || type == ftTime || type == ftDateTime) && !HasHandBook();
}

bool TFieldExt::HasEditButton() const
{
    return HasHandBook() || UsesDatePicker();
}

int TFieldExt::GetEditKind() const
{
    return HasEditButton() ? 2 : 0;
}

bool TFieldExt::IsValidChar(QChar character) const
{
    Q_UNUSED(character);
    return m_field != nullptr;
}

bool TFieldExt::NeedsReread() const
{
    return m_node != nullptr;
}

void TFieldExt::PrepareLookup()
{
    // The look-up settings may have changed: the node's copy is made again on next use.
    if (m_node) m_node->FreeLookupCopy();
}

// ---- values -----------------------------------------------------------------------------------

Variant TFieldExt::FieldValue() const
{
    return m_field ? m_field->AsVariant() : Variant::Null();
}

void TFieldExt::ClearValues()
{
    // Every new record passes here: values already empty are left alone.
    m_oldHeldPending = false;
    if (!m_oldValue.IsEmpty()) m_oldValue = Variant();
    if (!m_newValue.IsEmpty()) m_newValue = Variant();
    if (m_undo) m_undo->Clear();
}

void TFieldExt::RememberOldValue()
{
    ClearValues();
    if (!CanEdit() || IsBlob()) return;
    m_oldHeld = m_field->HeldValue();
    m_oldHeldPending = true;
}

Variant TFieldExt::OldValue() const
{
    if (m_oldHeldPending) {
        m_oldHeldPending = false;
        m_oldValue = m_field ? m_field->VariantOf(m_oldHeld) : Variant::Null();
    }
    return m_oldValue;
}

void TFieldExt::OnFieldChange(TField *)
{
    if (m_editControl && !IsBlob()) m_newValue = FieldValue();
}

Variant TFieldExt::GetNewValue() const
{
    return m_newValue.IsEmpty() ? FieldValue() : m_newValue;
}

Variant TFieldExt::GetCurrentValue() const
{
    if (!m_field) return Variant::Null();
    if (IsBlob() || !m_editControl || !m_editText) return FieldValue();
    const QString text = TextToValue(m_editText());
    return text.isEmpty() ? Variant::Null() : Variant(text);
}

bool TFieldExt::IsEmptyValue() const
{
    if (!m_field || m_field->IsNull()) return true;
    return !IsBlob() && OwnFieldText(false).isEmpty();
}

void TFieldExt::SetValue(const Variant &value)
{
    if (!m_field) return;
    TDataSet *dataSet = m_node ? m_node->DataSet() : m_field->DataSet();
    const bool startEdit = dataSet && dataSet->State() == dsBrowse;
    if (startEdit) dataSet->Edit();
    TOnFailure cancel([&] {
        if (startEdit && dataSet->State() != dsBrowse) dataSet->Cancel();
    });
    m_field->SetAsVariant(value);
    if (startEdit) dataSet->Post();
}

void TFieldExt::FillFromTask(TField *field, TProTask *task)
{
    if (!task || !field) return;
    task->Execute(this);
    const Variant result = task->ResultValue();
    if (result.IsNull() || result.IsEmpty())
        field->Clear();
    else
        field->SetAsVariant(result);
}

int TFieldExt::MaxTextLength() const
{
    if (!m_field) return 0;
    return m_field->DataSize();
}

bool TFieldExt::IsAcceptableText(const QString &text, bool forEditor) const
{
    if (text.isEmpty()) return true;
    const QString value = TextToValue(text);
    if (!m_field) return true;
    const TFieldType type = m_field->DataType();
    const bool numeric = IsNumericFieldType(type);
    int maximum = numeric ? 0 : MaxTextLength();
    if (maximum > 0 && forEditor && dynamic_cast<TStringField *>(m_field)) --maximum;
    if (maximum > 0 && value.size() > maximum) return false;
    if (numeric) return IsValidFieldNumberText(type, value);
    if (type == ftTime) {
        TDateTime time = 0;
        return TryStrToTime(value, time, FormatSettings());
    }
    return true;
}

QString TFieldExt::OwnFieldText(bool display) const
{
    return FieldOwnText(m_field, display);
}

QString TFieldExt::FieldOwnText(TField *field, bool display)
{
    if (!field) return QString();
    // The field's text event points back at the extension: bypass it for the field's own text.
    TRestore<TFieldGetTextEvent> bypass(field->OnGetText, nullptr);
    return display ? field->DisplayText() : field->Text();
}

QString TFieldExt::GetDisplayText() const
{
    return m_field ? m_field->DisplayText() : QString();
}

QString TFieldExt::GetFileFilter() const
{
    return LexiconText(169);
}

QString TFieldExt::GetTypeName() const
{
    if (!m_field) return QStringLiteral("Unknown");
    // The data access library's names drop the "ft" of the type's identifier.
    QString name = FieldTypeName(m_field->DataType());
    if (name.startsWith(QLatin1String("ft"))) name = name.mid(2);
    return name;
}

QString TFieldExt::GetTypeDescription() const
{
    const QString name = GetDictionary()->Translate(GetTypeName());
    if (dynamic_cast<TStringField *>(m_field))
        return QStringLiteral("%1 - %2").arg(name).arg(m_field->Size());
    return name;
}

QString TFieldExt::GetKey() const
{
    return Name() + QLatin1Char('_') + GetGUID();
}

void TFieldExt::RenameLabel(const QString &text)
{
    if (!m_field || text == m_field->DisplayLabel()) return;
    m_field->SetDisplayLabel(m_node ? m_node->UniqueFieldLabel(text, m_field) : text);
}

void TFieldExt::SetVisible(bool value)
{
    if (m_field) m_field->SetVisible(value && CanView());
}

QString TFieldExt::ExpandPath(const QString &text) const
{
    TDatabus *bus = Bus();
    return bus && bus->URL() ? bus->URL()->ExpandPath(text) : text;
}

// ---- remarks ------------------------------------------------------------------------------------

void TFieldExt::SetRemark(const QString &text)
{
    if (!m_node || !m_node->HasKeyFields()) return;
    const QString key = m_node->GetKeyValuesText();
    if (text.isEmpty()) {
        const int i = m_remarks->IndexOfName(key);
        if (i >= 0) m_remarks->Delete(i);
    } else {
        m_remarks->SetValues(key, text);
    }
}

QString TFieldExt::GetRemark() const
{
    if (m_remarks->Count() == 0 || InState(csDestroying) || !m_node || !m_node->HasKeyFields())
        return QString();
    return m_remarks->Values(m_node->GetKeyValuesText());
}

// ---- scrambled fields ---------------------------------------------------------------------------

bool TFieldExt::IsScrambled() const
{
    return m_permission->Scrambled();
}

void TFieldExt::SetScrambleKey(const QString &key)
{
    m_runKey = key;
    m_scrambleKeyKnown = !key.isEmpty();
}

void TFieldExt::EnsureScrambleKey()
{
    if (!IsScrambled() || m_scrambleKeyKnown) return;
    const QString label = (m_node ? m_node->DisplayLabel() : QString()) + QLatin1Char('.') +
                          (m_field ? m_field->DisplayLabel() : Name());
    QString key = m_permission->Key();
    const bool stored = !key.isEmpty();
    if (!stored && !InputPassword(key, label)) return;
    if (key.isEmpty()) return;
    if (!m_scrambleCheck.isEmpty() && !keyMatchesCheck(key, m_scrambleCheck)) {
        // A wrong key would store values that no other key reads back: refuse it. The field
        // stays read-only and the question comes again at the next opening.
        if (!stored)
            GetPrompter()->Error(
                {kMsgPassThrough, LexiconText(229).replace(QStringLiteral("%s"), label)});
        return;
    }
    if (m_scrambleCheck.isEmpty()) m_scrambleCheck = newKeyCheck(key);
    SetScrambleKey(key);
}

QString TFieldExt::Encipher(const QString &text) const
{
    // A character the code page lacks would come back as "?": refuse it rather than lose it.
    if (!CodePageFits(text, 1251))
        throw EConvertError(
            QStringLiteral("The text holds characters that a scrambled field cannot keep"));
    return bytesToText(EncryptString(CodePageEncode(text), m_runKey));
}

QString TFieldExt::Decipher(const QString &text) const
{
    return CodePageDecode(DecryptString(textToBytes(text), m_runKey));
}

// ---- undo -----------------------------------------------------------------------------------------

TFieldUndo *TFieldExt::GetUndo()
{
    if (!m_undo) m_undo = std::make_unique<TFieldUndo>(this);
    return m_undo.get();
}

bool TFieldExt::CanUndo() const
{
    return m_undo && m_undo->CanUndo();
}

bool TFieldExt::CanRedo() const
{
    return m_undo && m_undo->CanRedo();
}

void TFieldExt::Undo(bool keepRedo)
{
    GetUndo()->Undo(keepRedo);
    FireTask(m_tasks[fteAfterUndo], this);
}

void TFieldExt::Redo(bool keepUndo)
{
    GetUndo()->Redo(keepUndo);
    FireTask(m_tasks[fteAfterRedo], this);
}

// ---- tasks ------------------------------------------------------------------------------------------

bool TFieldExt::RunHandBook()
{
    TProTask *task = nullptr;
    if (TProTask *chooser = m_tasks[fteOnGetHandBook]) {
        chooser->SetResultValue(Variant(0));
        chooser->Execute(this);
        const Variant result = chooser->ResultValue();
        // The integer result names the task by its place in the bus's task list.
        if (TDatabus *bus = Bus(); bus && !result.IsNull() && !result.IsEmpty()) {
            const int index = result.AsInteger();
            if (index >= 0 && index < bus->Tasks().size()) task = bus->Tasks()[index];
        }
    }
    if (!task) task = m_tasks[fteOnHandBook];
    if (!task) return false;
    task->SetResultValue(Variant());
    task->Execute(this);
    const Variant result = task->ResultValue();
    return !result.IsNull() && !result.IsEmpty() && result.IsNumeric() && result.AsInteger() == 1;
}

void TFieldExt::RunTextTask(TObject *sender, TProTask *task)
{
    if (!task) return;
    task->SetResultValue(Variant::Null());
    if (task->IsSuspended() || !task->CanExecute()) return;
    TOnFailure suspend([&] { task->Suspend(); });
    task->Execute(sender);
}

QString TFieldExt::GetTaskText(TField *field)
{
    if (!NodeHasData()) return QString();
    TProTask *task = m_tasks[fteOnGetText];
    if (!task) return QString();
    if (task->IsSuspended()) return kFieldErrorText;
    if (!task->CanExecute()) return kFieldUnknownText;
    RunTextTask(this, task);
    const Variant result = task->ResultValue();
    if (result.IsNull() || result.IsEmpty()) return QString();
    if (auto *f = dynamic_cast<TFloatField *>(field); f && !f->DisplayFormat().isEmpty())
        return FormatFloat(f->DisplayFormat(), result.AsDouble());
    return result.AsString();
}

bool TFieldExt::Click()
{
    TProTask *task = m_tasks[fteOnClick];
    if (!task || !m_field || m_field->IsNull()) return false;
    task->Execute(this);
    return true;
}

bool TFieldExt::CanClick() const
{
    TProTask *task = m_tasks[fteOnClick];
    return m_field && task && task->CanExecute();
}

void TFieldExt::FireFillOrClear()
{
    TProTask *fill = m_tasks[fteOnFill];
    TProTask *clear = m_tasks[fteOnClear];
    if (!fill && !clear) return;
    const Variant value = GetCurrentValue();
    TProTask *task = nullptr;
    if (value.IsNull() || value.IsEmpty())
        task = clear;
    else if (IsBlob())
        task = fill;
    else if (value.AsString().isEmpty())
        task = clear;
    else if (IsTextComplete(value.AsString()))
        task = fill;
    FireTask(task, this);
}

QList<TProTask *> TFieldExt::GetTasks() const
{
    QList<TProTask *> tasks;
    for (TProTask *task : m_tasks)
        if (task && !tasks.contains(task)) tasks.append(task);
    if (m_style) m_style->ColorScheme()->CollectTasks(tasks);
    return tasks;
}

bool TFieldExt::GetColors(TSchemeColors &colors)
{
    TFieldStyle *style = GetStyle();
    // A style lent by the node (an agile list's column) has no rules for this field.
    return style == m_style.get() && style->ColorScheme()->ApplyMatch(colors);
}

// ---- views --------------------------------------------------------------------------------------------

TFieldWinStyle *TFieldExt::GetWindowStyle() const
{
    const int state = m_node ? m_node->GetDataState() : int(dsInactive);
    if (state == dsEdit) return GetStyle()->EWindow();
    if (state == dsInsert) return GetStyle()->IWindow();
    return GetStyle()->Window();
}

void TFieldExt::SetEditControl(TComponent *control, std::function<QString()> text)
{
    if (m_editControl && m_editControl != control) m_editControl->RemoveFreeNotification(this);
    m_editControl = control;
    m_editText = control ? std::move(text) : nullptr;
    if (control) control->FreeNotification(this);
}

// ---- script members -----------------------------------------------------------------------------------

QString TFieldExt::ScriptFilePath(const QString &fileName) const
{
    TDatabus *bus = Bus();
    TBusURL *url = bus ? bus->URL() : nullptr;
    const QString folder = url ? url->GetBusFolder() : QString();
    QString path = fileName;
    if (QFileInfo(path).isRelative() && !folder.isEmpty()) path = QDir(folder).filePath(path);
    if (!url || !url->IsFromOutside()) return path;
    // A bus from outside may move files only inside its own folder: a script of a mail
    // attachment must not read or overwrite the user's other files.
    const QString base = QFileInfo(folder).canonicalFilePath();
    QFileInfo info(path);
    QString target = info.exists() ? info.canonicalFilePath()
                                   : QFileInfo(info.absolutePath()).canonicalFilePath();
    if (!info.exists() && !target.isEmpty()) target += QLatin1Char('/') + info.fileName();
    if (base.isEmpty() || target.isEmpty() ||
        !(target.startsWith(base + QLatin1Char('/')) || target == base))
        throw EScriptPathRefused(
            QStringLiteral("The file \"%1\" lies outside the folder of this bus").arg(fileName));
    return target;
}

bool TFieldExt::EvalScriptMember(const QString &name, const QList<Variant> &args, Variant &result)
{
    const QString member = name.toLower();
    if (member == QLatin1String("newvalue")) {
        result = GetNewValue();
    } else if (member == QLatin1String("oldvalue")) {
        result = OldValue();
    } else if (member == QLatin1String("isempty")) {
        result = Variant(IsEmptyValue());
    } else if (member == QLatin1String("isnotempty")) {
        result = Variant(IsNotEmptyValue());
    } else if (member == QLatin1String("blobsize")) {
        result = Variant(qint64(GetDataSize()));
    } else if (member == QLatin1String("undo")) {
        result = FieldValue();
        Undo(false);
    } else if (member == QLatin1String("redo")) {
        result = FieldValue();
        Redo(false);
    } else if (member == QLatin1String("loadfromfile") || member == QLatin1String("savetofile")) {
        if (args.isEmpty()) return false;
        const QString path = ScriptFilePath(VarToStr(args.first()));
        if (member == QLatin1String("loadfromfile"))
            LoadFromFile(path);
        else
            SaveToFile(path);
    } else {
        return false;
    }
    return true;
}

TFieldExt *FieldExtOf(TField *field)
{
    if (!field || field->InState(csDestroying)) return nullptr;
    for (TComponent *owner = field->Owner(); owner; owner = owner->Owner())
        if (auto *node = dynamic_cast<TDataNode *>(owner)) {
            if (node->InState(csDestroying)) return nullptr;
            return node->FindFieldExt(field);
        }
    // A default field is owned by its data set, which the node owns.
    if (TDataSet *dataSet = field->DataSet())
        if (auto *node = dynamic_cast<TDataNode *>(dataSet->Owner()))
            return node->InState(csDestroying) ? nullptr : node->FindFieldExt(field);
    return nullptr;
}
