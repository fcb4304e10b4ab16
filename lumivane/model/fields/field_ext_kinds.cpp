/*
 * Binds data fields to the rules for showing, typing, filtering and defaulting their values, with
 * one class per kind of field. ChooseFieldExtClass picks the class for a field. Once loaded, a
 * TPlainExt hooks the field's text events: reading runs through GetFieldText, and writing runs
 * through SetFieldText and TextToValue, which subclasses override to normalise numbers and dates
 * before the shared conversion. The filter methods turn typed text into SQL conditions, and the
 * number and date ones use that same conversion. The TFieldEditor held by each TPlainExt supplies
 * pick list, affixes, default and lookup. Blob classes stand apart and handle pictures, memos and
 * files.
 */
#include "lumivane/model/fields/field_ext_kinds.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/guid_util.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/fields/calc_field_proxy.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_set_clone.h"
#include "lumivane/model/data/drawn_fields.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/data/prefix_conditions.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/data/sql_texts.h"
#include "platform/db/dataset.h"
#include "platform/db/db_error.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format_settings.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QUrl>

// The order of the names carries meaning: TStrExt::HasEditButton tests the range sdkComputer to
// sdkEMail, so a kind placed inside that range gets an edit button, while sdkUnknown and sdkURL
// lie outside it.
LV_DEFINE_ENUM(TStrDataKind, sdkUnknown, sdkComputer, sdkDatabase, sdkDirectory, sdkFileName,
               sdkPassword, sdkTableName, sdkEMail, sdkURL);
// With brrAlways, NeedsReread answers true even while the record is edited or posted; brrAuto
// holds back during those states.
LV_DEFINE_ENUM(TBlobReread, brrAuto, brrAlways);

namespace {

// Both numbers go to the prompter paired with a field label, and the text of the caught exception
// goes along as the second argument.
constexpr int kMsgFieldTextFailed = 50009;
constexpr int kMsgDefaultRefused = 50216;

bool isNumericField(const TField *field)
{
    return dynamic_cast<const TNumericField *>(field) != nullptr;
}

// The characters a field of that kind accepts while typed into.
bool fieldAcceptsChar(const TField *field, QChar c)
{
    // Fields that are not numeric take any character here; the editor's own filter is applied
    // separately in IsValidChar.
    if (!isNumericField(field)) return true;
    if (c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-')) return true;
    // Floats take more than the current decimal separator because TFloatExt::TextToValue
    // translates the rest later: '*' becomes 'E', and a point or comma becomes the separator. A
    // character dropped here could no longer be typed, so the two places must agree.
    if (dynamic_cast<const TFloatField *>(field))
        return c == FormatSettings().DecimalSeparator || c == QLatin1Char('E') ||
               c == QLatin1Char('e') || c == QLatin1Char('*') || c == QLatin1Char('.') ||
               c == QLatin1Char(',');
    return false;
}

} // namespace

// ---- TPlainExt ----------------------------------------------------------------------------------

LV_PUBLISHED(TPlainExt, TFieldExt)
{
    c.Prop("Editor", &Self::Editor, &Self::SetEditor);
    c.Prop("Unique", &Self::Unique, &Self::SetUnique).Default(false);
    c.Prop("NonSortable", &Self::NonSortable, &Self::SetNonSortable).Default(false);
}

// The editor exists from construction on and is held for the whole life of this object, which is
// why the other methods use m_editor without a null check.
TPlainExt::TPlainExt(TComponent *owner)
    : TFieldExt(owner), m_editor(std::make_unique<TFieldEditor>(this))
{}

// The handlers installed by Loaded capture this object, so they must be removed before it dies;
// otherwise the field would call into freed memory the next time its text is read or set.
TPlainExt::~TPlainExt()
{
    if (TField *field = Field()) {
        field->OnGetText = nullptr;
        field->OnSetText = nullptr;
    }
}

void TPlainExt::SetEditor(TFieldEditor *value)
{
    // The settings are assigned into the existing editor and the pointer stays the same, so the
    // caller's object does not become the one held here.
    m_editor->Assign(value);
}

// Hooks the field's text events once the base class has finished loading. Without a field there is
// nothing to hook.
void TPlainExt::Loaded()
{
    TFieldExt::Loaded();
    TField *field = Field();
    if (!field) return;
    // A display handler that is already present is kept, so this one only fills an empty slot.
    if (!field->OnGetText)
        field->OnGetText = [this](TField *f, QString &text, bool display) {
            GetFieldText(f, text, display);
        };
    // Calculated fields get no write handler. For the others the handler is set even if one was
    // there before, unlike OnGetText above.
    if (!field->Calculated())
        field->OnSetText = [this](TField *f, const QString &text) { SetFieldText(f, text); };
}

void TPlainExt::SetField(TField *field)
{
    // The old field may live on after it is released, so its handlers, which point at this object,
    // are removed while Field() still returns it. Setting the same field again leaves its handlers
    // in place.
    if (TField *old = Field(); old && old != field) {
        old->OnGetText = nullptr;
        old->OnSetText = nullptr;
    }
    TFieldExt::SetField(field);
}

void TPlainExt::Notification(TComponent *component, TOperation operation)
{
    // The editor must drop its lookup node as soon as that node is removed, or GetLookupFieldExt
    // and GetEditKind would follow a dangling pointer. Testing component first keeps a null
    // argument from matching a lookup node that is not set.
    if (operation == opRemove && component &&
        component == static_cast<TComponent *>(m_editor->LookupNode()))
        m_editor->ForgetLookupNode();
    TFieldExt::Notification(component, operation);
}

void TPlainExt::CopyFrom(TFieldExt *source)
{
    TFieldExt::CopyFrom(source);
    // Editor settings are carried over only from another TPlainExt; other kinds of source give
    // just what the base class copies.
    if (auto *plain = dynamic_cast<TPlainExt *>(source)) m_editor->Assign(plain->Editor());
}

// Finds the shown text for a stored value in lines of the form stored=shown, ignoring case. With
// the line "a=Active", the stored value "A" gives "Active". The first matching line wins, and an
// empty result means no match.
QString TPlainExt::MappedText(const QString &stored) const
{
    TStrings *lines = m_editor->Strings();
    for (int i = 0; i < lines->Count(); ++i)
        if (lines->Names(i).compare(stored, Qt::CaseInsensitive) == 0)
            return lines->ValueFromIndex(i);
    return QString();
}

// Builds the text the field shows, trying the sources in a fixed order: pending value, password
// mask, pick list, deciphered text, then the field's own text. On an empty data set the text is
// left as it came in.
void TPlainExt::GetFieldText(TField *field, QString &text, bool display)
{
    TDataSet *dataSet = field ? field->DataSet() : nullptr;
    if (!dataSet || dataSet->IsEmpty()) return;
    try {
        // A copy of the field in a second data set shares this event: it shows its own row.
        const bool own = field == Field();
        // While a pseudo edit is running, SetFieldText leaves the field untouched, so the pending
        // value has to be shown here. A null or empty value shows as empty text.
        if (own && PseudoEdit() && NodeIsEditing()) {
            const Variant value = GetNewValue();
            text = value.IsNull() || value.IsEmpty() ? QString() : value.AsString();
        } else if (display && IsPassword()) {
            // The mask has the same length for each non-empty value, and an empty value shows no
            // mask, so the user can still tell that nothing is stored.
            text = field->IsNull() || field->AsString().isEmpty() ? QString() : kPasswordMask;
        } else if (PickListMapping()) {
            const QString stored = field->AsString();
            const QString shown = MappedText(stored);
            // A stored value that is not in the pick list falls back to the field's own text, so
            // it does not look like an empty field.
            text = shown.isEmpty() ? FieldOwnText(field, display) : shown;
        } else if (HasScrambleKey()) {
            text = Decipher(field->AsString());
        } else {
            text = FieldOwnText(field, display);
        }
        // The task is asked last, so its text replaces whatever the branches above chose.
        if (Task(fteOnGetText)) text = GetTaskText(field);
    } catch (const EAbort &) {
        text = kFieldErrorText;
    } catch (const Exception &e) {
        // The field's error marker stands in for the text, never the raw stored value.
        text = kFieldErrorText;
        // Only a display request closes the node and tells the user; other callers get the error
        // marker and carry on.
        if (!display) return;
        TDataNode *node = Node();
        // The label is put together before the node is closed, so that it is taken from the node
        // in its working state.
        const QString label =
            (node ? node->DisplayLabel() : QString()) + QLatin1Char('.') + field->DisplayLabel();
        if (node) node->Close();
        GetPrompter()->Error({kMsgFieldTextFailed, label}, e.Message());
        // An exception raised inside a handler is not caught by the sibling handlers, so this
        // abort leaves the method and reaches the caller that asked for the text.
        Abort();
    } catch (const std::exception &) {
        text = kFieldErrorText;
    }
}

// Takes text typed by the user. In a pseudo edit it ends up in m_newValue; otherwise it goes to
// the field, and a task may follow.
void TPlainExt::SetFieldText(TField *field, const QString &text)
{
    if (!field) return;
    // DatabaseError raises, so for a locked scrambled field neither the pending value nor the
    // field changes.
    if (IsLockedScramble())
        DatabaseError(QStringLiteral("Field '%1' cannot be modified").arg(field->DisplayLabel()));
    if (PseudoEdit()) {
        // The undo entry has to be pushed before m_newValue is overwritten, since afterwards the
        // previous value would be gone.
        if (EditControl()) GetUndo()->PushCurrent();
        m_newValue = Variant(TextToValue(text));
        NotifyFieldChanged();
        return;
    }
    // The conversion runs before the field is touched: text the field cannot take leaves the
    // old value in place and the error passes on.
    const QString value = TextToValue(text);
    field->SetAsString(value);
    // The task runs after the field took the new text, so it can work from the value just entered.
    if (TProTask *task = Task(fteOnSetText)) FillFromTask(field, task);
}

// Turns typed text into the value to store: first a pick list text becomes its stored name, then
// the affixes and typing rules are applied, in an order that depends on the scramble key.
QString TPlainExt::TextToValue(const QString &text) const
{
    QString value = text;
    if (PickListMapping()) {
        TStrings *lines = m_editor->Strings();
        // This is the reverse of MappedText: with the line "1=Open", typing "open" gives "1". If
        // two lines show the same text, the first one is taken; text found in no line goes on
        // unchanged.
        for (int i = 0; i < lines->Count(); ++i)
            if (lines->ValueFromIndex(i).compare(text, Qt::CaseInsensitive) == 0) {
                value = lines->Names(i);
                break;
            }
    }
    const auto affix = [this](QString v) {
        // Empty text stays empty. With a prefix added, a field the user cleared would hold the
        // bare prefix and no longer count as empty.
        if (v.isEmpty()) return v;
        const bool inserting = NodeIsInserting();
        // A new record gets both affixes; an edited one gets only those enabled for editing. With
        // the prefix "A-", typing "7" gives "A-7" on insert, but stays "7" on edit when
        // PrefixOnEdit is off.
        if (inserting || m_editor->PrefixOnEdit()) v = m_editor->Prefix() + v;
        if (inserting || m_editor->SuffixOnEdit()) v += m_editor->Suffix();
        return v;
    };
    if (HasScrambleKey() && !PickListMapping()) {
        // The typing rules and the prefix and suffix apply to the readable text: enciphered text
        // must reach the field unchanged, or it no longer deciphers.
        return Encipher(affix(ApplyTypingRules(value)));
    }
    // The rules see the text with its affixes already joined, so they shape those too. In a
    // TStrExt with upper case, the prefix "no" and the text "12a" become "NO12A".
    return ApplyTypingRules(affix(value));
}

QString TPlainExt::PlainCondition(const QString &text) const
{
    TField *field = Field();
    if (!field) return QString();
    // A string field matches the values that begin with the text.
    return FieldEqualsCondition(QString(), field, text, dynamic_cast<TStringField *>(field));
}

// Finds the lines whose shown text begins with the typed text, ignoring case, and joins conditions
// on their stored names. For "1=Open", "2=Ordered" and "3=Closed", typing "o" gives two conditions
// joined by "or", and typing "c" gives one. Empty text begins each shown text, so it selects all
// the lines.
QString TPlainExt::PickListCondition(const QString &text) const
{
    TStrings *lines = m_editor->Strings();
    const QString upper = text.toUpper();
    QStringList parts;
    for (int i = 0; i < lines->Count(); ++i)
        if (lines->ValueFromIndex(i).toUpper().startsWith(upper)) {
            parts << QLatin1Char('(') + FieldEqualsCondition(QString(), Field(), lines->Names(i)) +
                         QLatin1Char(')');
        }
    if (parts.isEmpty()) return QString();
    const QString joined = parts.join(QStringLiteral(" or "));
    // The outer parentheses keep the "or" list together when a caller joins it to other conditions
    // with "and"; a single part already has its own.
    return parts.size() > 1 ? QLatin1Char('(') + joined + QLatin1Char(')') : joined;
}

// Builds an exact comparison. The pick list is tried first, then empty text becomes IS NULL, and
// only then is the literal built. The callback therefore never runs without a field or with empty
// text.
QString TPlainExt::ValueCondition(const QString &text,
                                  const std::function<QString()> &literal) const
{
    TField *field = Field();
    if (!field) return QString();
    if (PickListMapping()) {
        const QString condition = PickListCondition(text);
        if (!condition.isEmpty()) return condition;
    }
    const QString name = QuoteIdent(field->FieldName());
    if (text.isEmpty()) return name + QStringLiteral(" IS NULL");
    return name + QStringLiteral(" = ") + literal();
}

// Follows the same order as ValueCondition but lets the callback supply the whole condition, for
// kinds that match on a typed beginning. The callback can use Field() without a check, because a
// missing field returns earlier.
QString TPlainExt::TypedCondition(const QString &text,
                                  const std::function<QString()> &condition) const
{
    TField *field = Field();
    if (!field) return QString();
    if (PickListMapping()) {
        const QString picked = PickListCondition(text);
        if (!picked.isEmpty()) return picked;
    }
    if (text.isEmpty()) return QuoteIdent(field->FieldName()) + QStringLiteral(" IS NULL");
    return condition();
}

QString TPlainExt::GetFilterCondition(const QString &text) const
{
    if (!Field()) return QString();
    const QString typed = HasScrambleKey() ? Encipher(text) : text;
    if (PickListMapping()) {
        const QString condition = PickListCondition(typed);
        if (!condition.isEmpty()) return condition;
        // Text that begins no shown value is looked up among the stored values instead, in upper
        // case.
        return PlainCondition(typed.toUpper());
    }
    return PlainCondition(typed);
}

void TPlainExt::ReportValueCount() const
{
    ShowValueUniqueness(Field());
}

void TPlainExt::GetPickList(TStrings &list) const
{
    list.Clear();
    TStrings *lines = m_editor->Strings();
    if (lines->Count() == 0) return;
    // For a mapped list the user sees only the part after the equals sign, so "1=Open" is offered
    // as "Open"; an unmapped list offers the whole line.
    for (int i = 0; i < lines->Count(); ++i)
        list.Add(PickListMapping() ? lines->ValueFromIndex(i) : lines->Strings(i));
}

bool TPlainExt::HasPickList() const
{
    return m_editor->Strings()->Count() > 0;
}

// The order of the tests sets the priority. An explicit fekAutoList or fekSimple wins over
// everything; then come the edit button, a complete lookup, and the pick list. A field with none
// of these gets 0 if it is unique, numeric or boolean, and otherwise 1, the same as fekAutoList.
int TPlainExt::GetEditKind() const
{
    switch (m_editor->Kind()) {
        case fekAutoList:
            return 1;
        case fekSimple:
            return 0;
        default:
            break;
    }
    if (HasEditButton()) return 2;
    if (m_editor->LookupNode() && !m_editor->LookupField().isEmpty()) return 3;
    if (HasPickList()) return 4;
    TField *field = Field();
    if (IsUniqueField() || isNumericField(field) || dynamic_cast<TBooleanField *>(field)) return 0;
    return 1;
}

bool TPlainExt::CanTypeIn() const
{
    return dynamic_cast<TStringField *>(Field()) && CanEdit() && !IsReadOnly() &&
           m_editor->ManualInput();
}

bool TPlainExt::IsReadOnly() const
{
    if (TFieldExt::IsReadOnly()) return true;
    TField *field = Field();
    // A simple editor that forbids manual input and has no lookup source leaves the user no way to
    // enter a value, so a field that could itself be modified still counts as read-only.
    return field && field->CanModify() && m_editor->Kind() == fekSimple &&
           !m_editor->ManualInput() && !HasLookupSource();
}

bool TPlainExt::IsAutoValue() const
{
    if (TFieldExt::IsAutoValue()) return true;
    // Most fields have no generating parameter: the field's own defaults are looked at only
    // for those that have one.
    const TDefaultParam param = m_editor->DefaultParam();
    if (param != prmGUID && param != prmGUID1 && param != prmRandom) return false;
    TField *field = Field();
    return field && field->DefaultExpression().isEmpty() && !HasDefaultValue();
}

bool TPlainExt::HasDefaultParam() const
{
    return m_editor->DefaultParam() != prmNone;
}

bool TPlainExt::HasDefaultValue() const
{
    const Variant &value = m_editor->DefaultValue();
    return !value.IsEmpty() && !value.IsNull();
}

bool TPlainExt::IsDefaultFixed() const
{
    return m_editor->DefaultFixed();
}

TFieldExt *TPlainExt::GetLookupFieldExt() const
{
    TDataNode *node = m_editor->LookupNode();
    // The lookup node counts only for the data-aware kind; a node left set under another kind is
    // ignored, and callers must expect null.
    if (!node || m_editor->Kind() != fekDataAware) return nullptr;
    return node->FindFieldExtByName(m_editor->LookupField());
}

bool TPlainExt::AcceptsDefault() const
{
    return IsCopyableValue() && !m_editor->DefaultFixed();
}

bool TPlainExt::IsEditableValue() const
{
    return TFieldExt::IsEditableValue() && !IsPassword();
}

void TPlainExt::ClearDefault()
{
    // A fixed default outlives this call; only a default that is free to change is dropped.
    if (!m_editor->DefaultFixed()) m_editor->SetDefaultValue(Variant());
}

// Remembers the field's current value as the default for later records, provided the value may be
// copied and the default is not fixed.
void TPlainExt::TakeDefault()
{
    if (AcceptsDefault() && Field()) m_editor->SetDefaultValue(Field()->AsVariant());
}

// Fills a new record's field. A stored default value goes before a generating parameter, and a
// task, if there is one, runs last and can replace either.
void TPlainExt::ApplyDefaultValue()
{
    TField *field = Field();
    // Every new record passes here: a field without any default is done before its rights
    // are asked.
    if (!field || (!HasDefaultValue() && !HasDefaultParam() && !Task(fteOnGetDefVal))) return;
    if (!CanModify()) return;
    bool fromValue = false;
    bool fromParam = false;
    try {
        if (HasDefaultValue()) {
            // Each flag is raised just before its assignment and lowered right after, so the
            // handler can tell which source was refused. If the default "abc" fails to convert for
            // an integer field, fromValue is still true and that default is cleared.
            fromValue = true;
            field->SetAsVariant(m_editor->DefaultValue());
            fromValue = false;
        } else if (HasDefaultParam()) {
            fromParam = true;
            field->SetAsVariant(DefaultParamValue(m_editor->DefaultParam()));
            fromParam = false;
        }
        if (TProTask *task = Task(fteOnGetDefVal)) FillFromTask(field, task);
    } catch (const EAbort &) {
        // A task that stopped itself gives no default.
    } catch (const Exception &e) {
        // A default the field refuses is forgotten, so the next record does not try it again.
        const bool invalid =
            dynamic_cast<const EConvertError *>(&e) || dynamic_cast<const EDatabaseError *>(&e);
        // With both flags down the failure came from the task, and the method ends without a
        // message. Errors other than conversion and database errors are also passed over and leave
        // the defaults as they are.
        if (!invalid || !(fromValue || fromParam)) return;
        if (fromValue) ClearDefault();
        if (fromParam) m_editor->SetDefaultParam(prmNone);
        GetPrompter()->Inform({kMsgDefaultRefused, field->DisplayLabel()}, e.Message());
    }
}

bool TPlainExt::IsValidChar(QChar character) const
{
    // A character must pass both the field's kind and the editor's filter; with no field, none is
    // accepted.
    return Field() && fieldAcceptsChar(Field(), character) &&
           m_editor->Filter()->Accepts(character);
}

bool TPlainExt::IsAutoComplete() const
{
    return m_editor->AutoComplete();
}

bool TPlainExt::CanSetupValue() const
{
    // CanSetup is not callable on a const object, which is the reason for the cast.
    return const_cast<TPlainExt *>(this)->CanSetup() && Field() && Field()->FieldKind() == fkData &&
           !IsAutoValue();
}

// ---- numbers ----------------------------------------------------------------------------------------

int TNumExt::MaxTextLength() const
{
    TField *field = Field();
    return field ? MaxDigitCount(field) : 0;
}

QString TNumExt::GetFilterCondition(const QString &text) const
{
    return TypedCondition(text, [&] { return NumberPrefixCondition(TextToValue(text), Field()); });
}

// Tells a finished number from one still being typed. After conversion, a trailing sign, exponent
// letter or decimal separator means more is to come: "1E" is incomplete, while "1E5" goes on to
// the validity test. Empty text counts as complete.
bool TNumExt::IsTextComplete(const QString &text) const
{
    const QString value = TextToValue(text);
    if (value.isEmpty()) return true;
    const QChar last = value.back();
    if (last == QLatin1Char('+') || last == QLatin1Char('-') || last == QLatin1Char('E') ||
        last == QLatin1Char('e') || last == FormatSettings().DecimalSeparator)
        return false;
    return Field() && IsValidNumberText(value, Field());
}

LV_PUBLISHED(TNumExt, TPlainExt) {}

LV_PUBLISHED(TFloatExt, TNumExt)
{
    c.Prop("EditMask", &Self::EditMask, &Self::SetEditMask);
}

// The mask is kept as well as passed on, because it may be set before the field is known; SetField
// then applies it.
void TFloatExt::SetEditMask(const QString &value)
{
    m_editMask = value;
    if (Field()) Field()->SetEditMask(value);
}

void TFloatExt::SetField(TField *field)
{
    TNumExt::SetField(field);
    // An empty mask is not applied, so a field that brings its own mask keeps it.
    if (dynamic_cast<TFloatField *>(field) && !m_editMask.isEmpty()) field->SetEditMask(m_editMask);
}

// Accepts either decimal sign and '*' for the exponent. With a point as separator, "1,5*3" first
// becomes "1,5E3" and then "1.5E3". This must happen before the base conversion, which passes the
// text on towards the field.
QString TFloatExt::TextToValue(const QString &text) const
{
    const QChar separator = FormatSettings().DecimalSeparator;
    const QChar other = separator == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    QString value = text;
    value.replace(QLatin1Char('*'), QLatin1Char('E'));
    value.replace(other, separator);
    return TNumExt::TextToValue(value);
}

// ---- dates, times, booleans -------------------------------------------------------------------------

LV_PUBLISHED(TDateTimeExt, TPlainExt) {}
LV_PUBLISHED(TDateExt, TDateTimeExt) {}
LV_PUBLISHED(TTimeExt, TDateTimeExt) {}
LV_PUBLISHED(TBoolExt, TPlainExt) {}

// Lets the user type dates with any of four common separators. Only the part before the first
// blank is changed: with a point as date separator, "5/3/2024 10:30" becomes "5.3.2024 10:30", and
// the time keeps its own characters.
QString TDateTimeExt::TextToValue(const QString &text) const
{
    const QString trimmed = text;
    const qsizetype blank = trimmed.indexOf(QLatin1Char(' '));
    QString date = (blank < 0 ? trimmed : trimmed.left(blank)).trimmed();
    const QString time = blank < 0 ? QString() : trimmed.mid(blank + 1).trimmed();
    const QChar separator = FormatSettings().DateSeparator;
    for (QChar c : {QLatin1Char('/'), QLatin1Char('\\'), QLatin1Char('-'), QLatin1Char('.')})
        date.replace(c, separator);
    const QString joined = time.isEmpty() ? date : date + QLatin1Char(' ') + time;
    return TPlainExt::TextToValue(joined);
}

QString TDateTimeExt::GetFilterCondition(const QString &text) const
{
    return TypedCondition(text, [&] {
        const QString typed = TextToValue(text);
        // The field's data type decides which part of a timestamp the typed beginning is matched
        // against; types other than plain date and plain time use the combined form.
        switch (Field()->DataType()) {
            case ftDate:
                return DatePrefixCondition(typed, Field());
            case ftTime:
                return TimePrefixCondition(typed, Field());
            default:
                return DateTimePrefixCondition(typed, Field());
        }
    });
}

// A trailing blank or separator means the user is still typing, so the text is incomplete before
// any parsing. The Try function reports bad text by its result, so half-typed dates raise no
// error.
bool TDateTimeExt::IsTextComplete(const QString &text) const
{
    const QString value = TextToValue(text);
    if (value.isEmpty()) return true;
    const QChar last = value.back();
    const TFormatSettings &fs = FormatSettings();
    if (last == QLatin1Char(' ') || last == QLatin1Char('.') || last == fs.DateSeparator ||
        last == fs.TimeSeparator)
        return false;
    TDateTime v = 0;
    return TryStrToDateTime(value, v, fs);
}

// Repeats the completeness test with the date-only parser, so text holding just a date is judged
// as such.
bool TDateExt::IsTextComplete(const QString &text) const
{
    const QString value = TextToValue(text);
    if (value.isEmpty()) return true;
    if (value.back() == FormatSettings().DateSeparator) return false;
    TDateTime v = 0;
    return TryStrToDate(value, v, FormatSettings());
}

bool TTimeExt::IsTextComplete(const QString &text) const
{
    const QString value = TextToValue(text);
    if (value.isEmpty()) return true;
    const QChar last = value.back();
    if (last == QLatin1Char('.') || last == FormatSettings().TimeSeparator) return false;
    TDateTime v = 0;
    return TryStrToTime(value, v, FormatSettings());
}

QString TBoolExt::GetFilterCondition(const QString &text) const
{
    return ValueCondition(text, [&] {
        // Whatever TextMeansTrue does not recognise as true is searched as FALSE; empty text never
        // gets here, since ValueCondition deals with it first.
        return TextMeansTrue(text) ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    });
}

// ---- strings --------------------------------------------------------------------------------------------

LV_PUBLISHED(TStrExt, TPlainExt)
{
    c.Prop("DataKind", &Self::DataKind, &Self::SetDataKind).Default(sdkUnknown);
}
LV_PUBLISHED(TBigStrExt, TStrExt) {}

// Applies the chosen spacing rules in a fixed order and changes letter case last, on the final
// text. With both trims and upper case, "  ab " becomes "ab" and then "AB". The trims remove
// blanks only, not tabs, and text made of blanks becomes empty.
QString TStrExt::ApplyTypingRules(const QString &text) const
{
    QString value = text;
    const TSpaceTyping rules = Editor()->SpaceTyping();
    if (rules.Contains(sptTrimLeft)) {
        qsizetype i = 0;
        while (i < value.size() && value[i] == QLatin1Char(' ')) ++i;
        value = value.mid(i);
    }
    if (rules.Contains(sptTrimRight)) {
        qsizetype n = value.size();
        while (n > 0 && value[n - 1] == QLatin1Char(' ')) --n;
        value.truncate(n);
    }
    if (rules.Contains(sptShrink)) value = ShrinkSpaces(value);
    if (rules.Contains(sptInsert)) value = SpaceAfterPunctuation(value);
    switch (Editor()->CharCase()) {
        case ccUpperCase:
            return value.toUpper();
        case ccLowerCase:
            return value.toLower();
        case ccFirstUpper:
            return FirstUpper(value);
        case ccEachFirstUpper:
            return EachFirstUpper(value);
        default:
            return value;
    }
}

bool TStrExt::HasEditButton() const
{
    return TPlainExt::HasEditButton() || (m_dataKind >= sdkComputer && m_dataKind <= sdkEMail);
}

bool TStrExt::CanClick() const
{
    // Mail and web kinds can both be clicked, though a web address gets no edit button from
    // HasEditButton.
    return TPlainExt::CanClick() || m_dataKind == sdkEMail || m_dataKind == sdkURL;
}

// Opens the stored mail or web address. True means the click was handled, which includes an
// address that was refused or that the user declined to open; false leaves the click to the
// caller.
bool TStrExt::Click()
{
    if (TPlainExt::Click()) return true;
    TField *field = Field();
    if ((m_dataKind != sdkEMail && m_dataKind != sdkURL) || !field || field->IsNull()) return false;
    const QString value =
        (HasScrambleKey() ? Decipher(field->AsString()) : field->AsString()).trimmed();
    if (m_dataKind == sdkEMail) {
        // The value is an address and nothing more: a query part would add headers (an
        // attachment, a body) to the message the mail client prepares.
        QUrl mail;
        mail.setScheme(QStringLiteral("mailto"));
        // Setting the value as a path, not parsing it as a whole address, makes Qt encode a '?' as
        // %3F, so it cannot start a query part.
        mail.setPath(value);
        ShellDoVerb(mail.toString(QUrl::FullyEncoded), QStringLiteral("open"));
        return true;
    }
    // A web address of a bus may come from anyone: only web and mail addresses open, and only
    // after the user saw where they lead.
    const QUrl url(value, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // An http or https address needs a host and a mailto address needs a path. A bare host name
    // typed without a scheme fails the test, because its scheme is empty.
    const bool allowed =
        url.isValid() && (((scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
                           !url.host().isEmpty()) ||
                          (scheme == QLatin1String("mailto") && !url.path().isEmpty()));
    if (!allowed) {
        GetPrompter()->InformText(
            QStringLiteral("Only web and mail addresses can be opened here:\r\n%1").arg(value));
        return true;
    }
    if (GetPrompter()->ConfirmText(QStringLiteral("Open this address?\r\n%1").arg(value)))
        ShellDoVerb(url.toString(QUrl::FullyEncoded), QStringLiteral("open"));
    return true;
}

// ---- BLOBs ------------------------------------------------------------------------------------------------

LV_PUBLISHED(TBlobExt, TFieldExt)
{
    c.Prop("BriefView", &Self::BriefView, &Self::SetBriefView).Default(false);
    c.Prop("Center", &Self::Center, &Self::SetCenter).Default(false);
    c.Prop("Stretch", &Self::Stretch, &Self::SetStretch).Default(false);
    c.Prop("AutoLoad", &Self::AutoLoad, &Self::SetAutoLoad).Default(false);
    c.Prop("Reread", &Self::Reread, &Self::SetReread).Default(brrAuto);
    c.Prop("WantReturns", &Self::WantReturns, &Self::SetWantReturns).Default(true);
    c.Prop("AllowInPlace", &Self::AllowInPlace, &Self::SetAllowInPlace).Default(false);
    c.Prop("AllowActiveDoc", &Self::AllowActiveDoc, &Self::SetAllowActiveDoc).Default(false);
    c.Prop("MediaType", &Self::MediaType, &Self::SetMediaType).Default(bmtUnknown);
}

void TBlobExt::SetBriefView(bool value)
{
    if (value == m_briefView) return;
    m_briefView = value;
    // GetDisplayText depends on this flag, so a real change has to be announced; setting the same
    // value again causes no refresh.
    NotifyFieldChanged();
}

bool TBlobExt::NeedsReread() const
{
    TDataNode *node = Node();
    if (!node) return false;
    if (Reread() == brrAlways) return true;
    // In automatic mode the blob is not reread while the node is being edited or posted, so a
    // reread cannot cut into an unfinished change.
    return !node->HasNodeState(nsPosting | nsEditing) && !NodeIsEditing();
}

bool TBlobExt::IsMemo() const
{
    TField *field = Field();
    return field && (MediaType() == bmtRichText || field->DataType() == ftMemo ||
                     field->DataType() == ftFmtMemo);
}

bool TBlobExt::IsObjectMedia() const
{
    return MediaType() == bmtBinary || MediaType() == bmtZQMObject;
}

bool TBlobExt::HasEditButton() const
{
    return TFieldExt::HasEditButton() || IsMemo() || IsGraphic() || IsObjectMedia();
}

bool TBlobExt::CanTypeIn() const
{
    return IsMemo() && CanEdit() && !IsReadOnly();
}

// In brief view a memo shows a shortened piece of its text; other non-null content shows only its
// type in brackets, so a type named "Memo" gives "(MEMO)".
QString TBlobExt::GetDisplayText() const
{
    TField *field = Field();
    if (!field) return QString();
    if (IsMemo() && m_briefView) {
        try {
            if (field->IsNull()) return QString();
            return MemoDisplayText(field->AsString(), 80, IsRichText(), QStringLiteral(" ..."),
                                   false);
        } catch (const Exception &e) {
            // The error is shown as the text, not raised, so one unreadable memo does not stop the
            // display. It is passed as plain text even for rich text fields, because the message
            // holds no formatting.
            return MemoDisplayText(kFieldErrorText + e.Message(), 80, false, QStringLiteral(" ..."),
                                   false);
        }
    }
    if (field->IsNull()) return QString();
    return QStringLiteral("(%1)").arg(GetTypeName().toUpper());
}

qint64 TBlobExt::GetDataSize() const
{
    auto *blob = dynamic_cast<TBlobField *>(Field());
    return blob ? blob->BlobSize() : 0;
}

// Shortens the blob to its first bytes: with 10 bytes stored, a size of 4 keeps the first 4, and a
// size of 10 or more changes nothing. Zero empties it and a negative size is ignored.
void TBlobExt::CutBlob(qint64 size)
{
    auto *blob = dynamic_cast<TBlobField *>(Field());
    if (!blob || size < 0) return;
    const QByteArray bytes = blob->AsBytes();
    if (bytes.size() <= size) return;
    blob->SetAsBytes(bytes.left(size));
}

QString TBlobExt::GetFileFilter() const
{
    // The media type is tested before IsMemo because rich text also counts as a memo there, and
    // would otherwise get the general memo filter.
    switch (MediaType()) {
        case bmtRichText:
            return LexiconText(378);
        case bmtOle:
            return LexiconText(405);
        case bmtBinary:
            return LexiconText(169);
        case bmtZQMObject:
            return LexiconText(320);
        default:
            break;
    }
    if (IsMemo()) return LexiconText(175) + QLatin1Char('|') + LexiconText(169);
    return TFieldExt::GetFileFilter();
}

void TBlobExt::SavePicture(const QImage &picture)
{
    auto *blob = dynamic_cast<TBlobField *>(Field());
    if (!blob) return;
    if (picture.isNull()) {
        blob->Clear();
        return;
    }
    // The picture is encoded first: a picture that cannot be written leaves the field as it
    // was.
    QByteArray bytes;
    // The buffer writes straight into bytes, so bytes is declared first and thereby outlives it.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "BMP") || bytes.isEmpty())
        throw EConvertError(QStringLiteral("The picture cannot be stored"));
    blob->SetAsBytes(bytes);
}

QImage TBlobExt::LoadPicture() const
{
    auto *blob = dynamic_cast<TBlobField *>(Field());
    if (!blob || blob->IsNull()) return QImage();
    QImage image;
    // Qt recognises the format from the data, so pictures stored in formats other than BMP load
    // too. Bytes that are no known picture give a null image and no error.
    image.loadFromData(blob->AsBytes());
    return image;
}

void TBlobExt::SaveToFile(const QString &fileName)
{
    auto *blob = dynamic_cast<TBlobField *>(Field());
    if (!blob) return;
    if (IsGraphic()) {
        // A readable picture is encoded again in the format that the file name's extension asks
        // for. One that cannot be decoded falls through to the plain copy below, so its bytes are
        // still saved.
        const QImage picture = LoadPicture();
        if (!picture.isNull()) {
            if (!picture.save(fileName))
                throw EFCreateError(QStringLiteral("Cannot create file \"%1\"").arg(fileName));
            return;
        }
    }
    blob->SaveToFile(fileName);
}

void TBlobExt::LoadFromFile(const QString &fileName)
{
    auto *blob = dynamic_cast<TBlobField *>(Field());
    // No picture conversion takes place here, in contrast to SavePicture, which stores BMP.
    if (blob) blob->LoadFromFile(fileName);
}

LV_PUBLISHED(TMemoExt, TBlobExt)
{
    c.Prop("WordWrap", &Self::WordWrap, &Self::SetWordWrap).Default(true);
}
LV_PUBLISHED(TObjectExt, TFieldExt) {}
LV_PUBLISHED(TGraphicProxy, TBlobExt) {}
LV_PUBLISHED(TBarCodeProxy, TBlobExt) {}
LV_PUBLISHED(TGaugeProxy, TBlobExt) {}
LV_PUBLISHED(TDiagramProxy, TFieldExt) {}
LV_PUBLISHED(TNodeFieldProxy, TFieldExt) {}

// ---- choosing and registering ----------------------------------------------------------------------------

TClass ChooseFieldExtClass(const TField *field, bool agile, bool &manualInput)
{
    // The order of tests matters, because a cast to a base class also matches its descendants:
    // floats come before other numerics, and the date and time kinds are told apart inside the
    // date-time branch. Only that branch turns manual input off.
    manualInput = true;
    if (dynamic_cast<const TFloatField *>(field)) return TFloatExt::StaticClassInfo();
    if (dynamic_cast<const TNumericField *>(field)) return TNumExt::StaticClassInfo();
    if (dynamic_cast<const TDateTimeField *>(field)) {
        manualInput = false;
        if (dynamic_cast<const TDateField *>(field)) return TDateExt::StaticClassInfo();
        if (dynamic_cast<const TTimeField *>(field)) return TTimeExt::StaticClassInfo();
        return TDateTimeExt::StaticClassInfo();
    }
    if (dynamic_cast<const TMemoField *>(field)) return TMemoExt::StaticClassInfo();
    // Object fields: records, arrays, references and nested tables.
    if (field && (field->DataType() == ftADT || field->DataType() == ftArray ||
                  field->DataType() == ftReference || field->DataType() == ftDataSet))
        return TObjectExt::StaticClassInfo();
    if (dynamic_cast<const TBooleanField *>(field)) return TBoolExt::StaticClassInfo();
    if (dynamic_cast<const TGraphicField *>(field)) return TGraphicProxy::StaticClassInfo();
    if (dynamic_cast<const TGaugeField *>(field)) return TGaugeProxy::StaticClassInfo();
    if (dynamic_cast<const TDiagramField *>(field)) return TDiagramProxy::StaticClassInfo();
    if (dynamic_cast<const TBarCodeField *>(field)) return TBarCodeProxy::StaticClassInfo();
    if (dynamic_cast<const TDataNodeField *>(field)) return TNodeFieldProxy::StaticClassInfo();
    if (dynamic_cast<const TComputedField *>(field)) return TCalcFieldProxy::StaticClassInfo();
    // Memo and graphic fields were picked out above, so this general test only catches the blobs
    // left over.
    if (field && field->IsBlob()) return TBlobExt::StaticClassInfo();
    // Length decides between the two string classes: size 96 gives TStrExt and size 97 gives
    // TBigStrExt, unless agile is set, which gives TStrExt for any size.
    if (dynamic_cast<const TStringField *>(field))
        return field->Size() < 97 || agile ? TStrExt::StaticClassInfo()
                                           : TBigStrExt::StaticClassInfo();
    // A null field also ends here, since each cast of null gives null and the other tests check
    // the pointer first.
    return TPlainExt::StaticClassInfo();
}

// Each class that ChooseFieldExtClass can return is listed here, so a new kind has to be added in
// both places.
void RegisterFieldExtClasses()
{
    RegisterFieldEditingClasses();
    RegisterClasses(
        {TFieldExt::StaticClassInfo(), TPlainExt::StaticClassInfo(), TNumExt::StaticClassInfo(),
         TFloatExt::StaticClassInfo(), TDateTimeExt::StaticClassInfo(), TDateExt::StaticClassInfo(),
         TTimeExt::StaticClassInfo(), TBoolExt::StaticClassInfo(), TStrExt::StaticClassInfo(),
         TBigStrExt::StaticClassInfo(), TBlobExt::StaticClassInfo(), TMemoExt::StaticClassInfo(),
         TObjectExt::StaticClassInfo(), TGraphicProxy::StaticClassInfo(),
         TBarCodeProxy::StaticClassInfo(), TGaugeProxy::StaticClassInfo(),
         TDiagramProxy::StaticClassInfo(), TNodeFieldProxy::StaticClassInfo(),
         TCalcFieldProxy::StaticClassInfo()});
}
