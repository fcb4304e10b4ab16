/*
 * Corrects the fields of a data set one record at a time. Prepare binds each corrector to its
 * field and initialises its methods, and has to run before CorrectRecord. For each record a
 * corrector loads the field's value into a work value, runs its script's methods over it in order,
 * and writes the result back only if it differs. The methods share that work value, so each one
 * sees what the one before it left. CorrectRecord then posts the changes of all the fields
 * together, or cancels them when something fails. Methods are created by class name from a single
 * list, which copying a corrector uses as well.
 */
#include "lumivane/model/data/data_corrector.h"

#include "lumivane/foundation/str_utils.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/format.h"
#include "platform/rtl/string_utils.h"

#include <cstring>
#include <functional>
#include <utility>

LV_PUBLISHED(TCorrMethod, TCollectionItem) {}
LV_PUBLISHED(TCorrScript, TCollection) {}

LV_PUBLISHED(TFieldCorrector, TCollectionItem)
{
    c.Prop("DataField", &Self::DataField, &Self::SetDataField);
    c.Prop("Script", &Self::Script, &Self::SetScript);
}
LV_PUBLISHED(TDateTimeCorrector, TFieldCorrector) {}
LV_PUBLISHED(TFloatCorrector, TFieldCorrector) {}

LV_PUBLISHED(TDataCorrector, TCollection)
{
    c.Prop("DataSet", &Self::DataSet, &Self::SetDataSet);
    c.Prop("Traversal", &Self::Traversal, &Self::SetTraversal).Default(trEntireScope);
    c.Prop("Interactive", &Self::Interactive, &Self::SetInteractive).Default(false);
    c.Prop("Direction", &Self::Direction, &Self::SetDirection).Default(dirForward);
}

LV_PUBLISHED(TStrTrimLeft, TCorrMethod) {}
LV_PUBLISHED(TStrTrimRight, TCorrMethod) {}
LV_PUBLISHED(TStrTrim, TCorrMethod) {}
LV_PUBLISHED(TShrinkSpaces, TCorrMethod) {}
LV_PUBLISHED(TStrUpperCase, TCorrMethod) {}
LV_PUBLISHED(TStrLowerCase, TCorrMethod) {}
LV_PUBLISHED(TFirstUpper, TCorrMethod) {}
LV_PUBLISHED(TEachFirstUpper, TCorrMethod) {}
LV_PUBLISHED(TEraseField, TCorrMethod) {}
LV_PUBLISHED(TStrReplace, TCorrMethod)
{
    c.Prop("Substs", &Self::Substs, &Self::SetSubsts);
}
LV_PUBLISHED(TReplaceEnd, TStrReplace) {}
LV_PUBLISHED(TCSReplace, TStrReplace) {}
LV_PUBLISHED(TCIReplaceValue, TStrReplace) {}
LV_PUBLISHED(TCIReplace, TStrReplace) {}
LV_PUBLISHED(TWCSReplace, TStrReplace) {}
LV_PUBLISHED(TWCIReplace, TStrReplace) {}
LV_PUBLISHED(TNumReplace, TStrReplace) {}
LV_PUBLISHED(TPartNumReplace, TStrReplace) {}
LV_PUBLISHED(TDateTimeMethod, TStrReplace) {}
LV_PUBLISHED(TReplaceDate, TDateTimeMethod) {}
LV_PUBLISHED(TReplaceYear, TDateTimeMethod) {}
LV_PUBLISHED(TReplaceMonth, TDateTimeMethod) {}
LV_PUBLISHED(TReplaceDay, TDateTimeMethod) {}
LV_PUBLISHED(TReplaceHour, TDateTimeMethod) {}
LV_PUBLISHED(TReplaceMin, TDateTimeMethod) {}
LV_PUBLISHED(TReplaceSec, TDateTimeMethod) {}
LV_PUBLISHED(TAutoIncFill, TCorrMethod)
{
    c.Prop("StartValue", &Self::StartValue, &Self::SetStartValue).Default(1);
    c.Prop("Step", &Self::Step, &Self::SetStep).Default(1);
}
LV_PUBLISHED(TFillMethod, TCorrMethod)
{
    c.Prop("Value", &Self::Value, &Self::SetValue);
}
LV_PUBLISHED(TFillNull, TFillMethod) {}
LV_PUBLISHED(TFillNoneNull, TFillMethod) {}

namespace {

using TMaker = std::function<TCorrMethod *(TCollection *)>;

// Pairs a class name with a function that creates the class inside a given collection, so the list
// below needs only the type.
template <class C>
std::pair<QString, TMaker> maker()
{
    return {C::StaticClassInfo()->ClassName,
            [](TCollection *collection) -> TCorrMethod * { return new C(collection); }};
}

// The 27 correction classes, in their order.
const std::vector<std::pair<QString, TMaker>> &methodClasses()
{
    // Built on the first call and then kept. The order here is the order CorrMethodClassNames
    // reports, and a new method class must be added here before it can be created by name or
    // copied with its corrector. The shared bases TStrReplace, TDateTimeMethod and TFillMethod are
    // left out.
    static const std::vector<std::pair<QString, TMaker>> classes = {
        maker<TStrTrimLeft>(),    maker<TStrTrimRight>(),   maker<TStrTrim>(),
        maker<TShrinkSpaces>(),   maker<TStrUpperCase>(),   maker<TStrLowerCase>(),
        maker<TFirstUpper>(),     maker<TEachFirstUpper>(), maker<TReplaceEnd>(),
        maker<TCSReplace>(),      maker<TCIReplaceValue>(), maker<TCIReplace>(),
        maker<TWCSReplace>(),     maker<TWCIReplace>(),     maker<TNumReplace>(),
        maker<TPartNumReplace>(), maker<TReplaceDate>(),    maker<TReplaceYear>(),
        maker<TReplaceMonth>(),   maker<TReplaceDay>(),     maker<TReplaceHour>(),
        maker<TReplaceMin>(),     maker<TReplaceSec>(),     maker<TAutoIncFill>(),
        maker<TEraseField>(),     maker<TFillNull>(),       maker<TFillNoneNull>(),
    };
    return classes;
}

bool isEditing(const TDataSet *ds)
{
    const TDataSetState s = ds->State();
    return s == dsEdit || s == dsInsert || s == dsSetKey;
}

bool isBlank(const Variant &v)
{
    // Empty, null and the empty string all count as blank; a zero or a text of spaces does not.
    return v.IsEmpty() || v.IsNull() || (v.IsString() && v.AsString().isEmpty());
}

} // namespace

// ---- TCorrMethod --------------------------------------------------------------------------

TFieldCorrector *TCorrMethod::Corrector() const
{
    // Null when the method stands in no TCorrScript. Text then reads as empty and SetText does
    // nothing.
    auto *script = dynamic_cast<TCorrScript *>(Collection());
    return script ? script->Corrector() : nullptr;
}

void TCorrMethod::Execute()
{
    if (CanApply()) Apply();
}

// By default a method skips a blank value. One that has to act on blanks needs its own test.
bool TCorrMethod::CanApply() const
{
    return !Text().isEmpty();
}

QString TCorrMethod::Text() const
{
    TFieldCorrector *c = Corrector();
    return c ? c->WorkText() : QString();
}

void TCorrMethod::SetText(const QString &text)
{
    if (TFieldCorrector *c = Corrector()) c->SetWorkText(text);
}

void TStrTrimLeft::Apply()
{
    SetText(TrimLeft(Text()));
}
void TStrTrimRight::Apply()
{
    SetText(TrimRight(Text()));
}
void TStrTrim::Apply()
{
    SetText(Trim(Text()));
}
void TShrinkSpaces::Apply()
{
    SetText(::ShrinkSpaces(Text()));
}
void TStrUpperCase::Apply()
{
    SetText(Text().toUpper());
}
void TStrLowerCase::Apply()
{
    SetText(Text().toLower());
}
void TFirstUpper::Apply()
{
    SetText(::FirstUpper(Text()));
}
void TEachFirstUpper::Apply()
{
    SetText(::EachFirstUpper(Text()));
}
void TEraseField::Apply()
{
    // The empty work text makes CorrectField clear the field; a field whose text is already empty
    // is left alone.
    SetText(QString());
}

// ---- replacing by pairs -------------------------------------------------------------------

TStrReplace::TStrReplace(TCollection *collection)
    : TCorrMethod(collection), m_substs(std::make_unique<TStringList>())
{}

TStrReplace::~TStrReplace() = default;

bool TStrReplace::CanApply() const
{
    return !Text().isEmpty() && m_substs->Count() > 0;
}

void TStrReplace::Apply()
{
    QString text = Text();
    // Each pair works on the result of the one before, so their order matters: with the lines
    // "a=b" and "b=c", TCSReplace turns "a" into "c".
    for (int i = 0; i < m_substs->Count(); ++i) {
        const QString name = m_substs->Names(i);
        // A line without a name is skipped. An empty name would match the end of every text, and
        // TReplaceEnd would append the value each time.
        if (name.isEmpty()) continue;
        text = Replace(text, name, m_substs->ValueFromIndex(i));
    }
    SetText(text);
}

void TStrReplace::Assign(TPersistent *source)
{
    if (auto *s = dynamic_cast<TStrReplace *>(source)) {
        m_substs->Assign(*s->m_substs);
        return;
    }
    TCorrMethod::Assign(source);
}

// Only a match at the very end counts: "str=street" turns "Main str" into "Main street" but leaves
// "str 5" as it is.
QString TReplaceEnd::Replace(const QString &text, const QString &name, const QString &value)
{
    if (!text.endsWith(name, Qt::CaseSensitive)) return text;
    return text.left(text.size() - name.size()) + value;
}
QString TCSReplace::Replace(const QString &text, const QString &name, const QString &value)
{
    return QString(text).replace(name, value, Qt::CaseSensitive);
}
// Compares the whole text, so a name that is only part of it changes nothing; TCIReplace handles
// parts.
QString TCIReplaceValue::Replace(const QString &text, const QString &name, const QString &value)
{
    return text.compare(name, Qt::CaseInsensitive) == 0 ? value : text;
}
QString TCIReplace::Replace(const QString &text, const QString &name, const QString &value)
{
    return QString(text).replace(name, value, Qt::CaseInsensitive);
}
QString TWCSReplace::Replace(const QString &text, const QString &name, const QString &value)
{
    return ReplaceWord(text, name, value, rwAll);
}
QString TWCIReplace::Replace(const QString &text, const QString &name, const QString &value)
{
    return ReplaceWord(text, name, value, rwAll | rwIgnoreCase);
}
// The comparison is between texts, not numbers: the name "1" does not match "1.0".
QString TNumReplace::Replace(const QString &text, const QString &name, const QString &value)
{
    return text == name ? value : text;
}
// Replaces the first occurrence only: "12=7" turns "12-12" into "7-12".
QString TPartNumReplace::Replace(const QString &text, const QString &name, const QString &value)
{
    const qsizetype at = text.indexOf(name, 0, Qt::CaseSensitive);
    if (at < 0) return text;
    return text.left(at) + value + text.mid(at + name.size());
}

// ---- date and time parts ------------------------------------------------------------------

void TDateTimeMethod::Apply()
{
    TFieldCorrector *c = Corrector();
    if (!c) return;
    // Takes the work value as a date and not through its text, so the parts do not depend on how a
    // date is written.
    const TDateTime old = c->Work().AsDateTime();
    TParts p;
    DecodeDate(old, p.Year, p.Month, p.Day);
    DecodeTime(old, p.Hour, p.Minute, p.Second, p.MSec);
    const TParts before = p;
    // The pairs run in order on the same parts, as in TStrReplace: with "1=2" and "2=3" a day of 1
    // ends up as 3.
    for (int i = 0; i < Substs()->Count(); ++i) {
        const QString name = Substs()->Names(i);
        if (name.isEmpty()) continue;
        ReplacePart(p, name, Substs()->ValueFromIndex(i));
    }
    // When no pair matched, the work value stays exactly as it was instead of being rebuilt from
    // its parts.
    if (std::memcmp(&p, &before, sizeof p) == 0) return;
    const TDateTime date = EncodeDate(p.Year, p.Month, p.Day);
    const TDateTime time = EncodeTime(p.Hour, p.Minute, p.Second, p.MSec);
    // In a TDateTime before day zero the fraction still counts forward in the day but carries the
    // sign of the whole number. Day -2 at 06:00 is therefore -2 - 0.25 = -2.25; adding would give
    // -1.75, which is day -1 at 18:00.
    c->Work() = Variant::FromDateTime(date < 0 ? date - time : date + time);
}

void TReplaceDate::ReplacePart(TParts &p, const QString &name, const QString &value)
{
    int y, m, d;
    DecodeDate(StrToDate(name), y, m, d);
    // The whole calendar date has to match. The time of day is neither compared nor changed.
    if (y != p.Year || m != p.Month || d != p.Day) return;
    DecodeDate(StrToDate(value), p.Year, p.Month, p.Day);
}
void TReplaceYear::ReplacePart(TParts &p, const QString &name, const QString &value)
{
    if (p.Year == StrToInt(name)) p.Year = StrToInt(value);
}
void TReplaceMonth::ReplacePart(TParts &p, const QString &name, const QString &value)
{
    // Both sides of the pair go through MonthFromText, so the comparison is between month numbers.
    if (p.Month == MonthFromText(name)) p.Month = MonthFromText(value);
}
void TReplaceDay::ReplacePart(TParts &p, const QString &name, const QString &value)
{
    if (p.Day == StrToInt(name)) p.Day = StrToInt(value);
}
void TReplaceHour::ReplacePart(TParts &p, const QString &name, const QString &value)
{
    if (p.Hour == StrToInt(name)) p.Hour = StrToInt(value);
}
void TReplaceMin::ReplacePart(TParts &p, const QString &name, const QString &value)
{
    if (p.Minute == StrToInt(name)) p.Minute = StrToInt(value);
}
void TReplaceSec::ReplacePart(TParts &p, const QString &name, const QString &value)
{
    if (p.Second == StrToInt(name)) p.Second = StrToInt(value);
}

// ---- numbering and filling ----------------------------------------------------------------

void TAutoIncFill::Apply()
{
    // The counter moves before it is written, so numbering begins at the start value only if the
    // counter stands one step below it: for start 10 and step 5 it must be 5, and the records get
    // 10, 15, 20. It keeps running from record to record.
    m_counter += m_step;
    SetText(QString::number(m_counter));
}

void TAutoIncFill::Assign(TPersistent *source)
{
    // Copies the settings but not the running counter, so a copy does not continue the numbering
    // of its source.
    if (auto *s = dynamic_cast<TAutoIncFill *>(source)) {
        m_startValue = s->m_startValue;
        m_step = s->m_step;
        return;
    }
    TCorrMethod::Assign(source);
}

void TFillMethod::Assign(TPersistent *source)
{
    if (auto *s = dynamic_cast<TFillMethod *>(source)) {
        m_value = s->m_value;
        return;
    }
    TCorrMethod::Assign(source);
}

// ---- TCorrScript, TFieldCorrector ---------------------------------------------------------

TCorrScript::TCorrScript(TFieldCorrector *owner)
    : TCollection(TCorrMethod::StaticClassInfo()), m_owner(owner)
{}

TPersistent *TCorrScript::GetOwner() const
{
    return m_owner;
}

TFieldCorrector::TFieldCorrector(TCollection *collection)
    : TCollectionItem(collection), m_script(std::make_unique<TCorrScript>(this))
{}

TFieldCorrector::~TFieldCorrector() = default;

void TFieldCorrector::Assign(TPersistent *source)
{
    if (auto *s = dynamic_cast<TFieldCorrector *>(source)) {
        m_dataField = s->m_dataField;
        // The old methods go first, so the script ends up as a copy and not as a mixture. The
        // bound field is not copied; Prepare looks it up by name.
        m_script->Clear();
        for (int i = 0; i < s->Script()->Count(); ++i) {
            TCorrMethod *from = s->Script()->Method(i);
            // Creating by the source's class name keeps the exact method class, and Assign then
            // brings over its settings. A class absent from the list raises EClassNotFound here,
            // with the script only partly copied.
            AddCorrMethodByName(m_script.get(), from->ClassName())->Assign(from);
        }
        return;
    }
    TCollectionItem::Assign(source);
}

QString TFieldCorrector::WorkText() const
{
    // The three kinds of blank all read as an empty text, so replacing a null by an empty string
    // does not count as a change.
    return isBlank(m_work) ? QString() : m_work.AsString();
}

bool TFieldCorrector::WorkDiffers() const
{
    // Compares with the field's Text, the same form that StoreWork writes back through SetText.
    return m_field->Text() != WorkText();
}

void TFieldCorrector::StoreWork()
{
    m_field->SetText(WorkText());
}

// Returns true only when the field was written. The record is left in edit state, since posting is
// up to CorrectRecord once all fields are done.
bool TFieldCorrector::CorrectField()
{
    // An unbound field or an empty script means no work, and the record is not put into edit
    // state.
    if (!m_field || m_script->Count() == 0) return false;
    // Loaded anew for each record, so nothing carries over from the previous one.
    m_work = m_field->AsVariant();
    for (int i = 0; i < m_script->Count(); ++i) m_script->Method(i)->Execute();
    if (!WorkDiffers()) return false;
    TDataSet *ds = m_field->DataSet();
    // Only a browsing data set needs Edit. When an earlier corrector has already changed this
    // record, or an insert is under way, that edit is simply continued.
    if (ds && ds->State() == dsBrowse) ds->Edit();
    // A blank result clears the field instead of storing an empty text, which a number or date
    // field could not take as a value.
    if (WorkText().isEmpty())
        m_field->Clear();
    else
        StoreWork();
    return true;
}

void TDateTimeCorrector::StoreWork()
{
    // Stores the value as a date, avoiding a round trip through text. CorrectField has already
    // dealt with a blank work value by clearing the field.
    Field()->SetAsDateTime(Work().AsDateTime());
}

bool TDateTimeCorrector::WorkDiffers() const
{
    // Compared as values: the edit text of a date field and a date's text need not agree.
    const bool workBlank = WorkText().isEmpty();
    // With a blank on either side only the blankness is compared: null against blank is no change,
    // while null against a date, or a date against blank, is one. The date comparison below thus
    // never sees a blank.
    if (Field()->IsNull() || workBlank) return Field()->IsNull() != workBlank;
    return Field()->AsDateTime() != const_cast<TDateTimeCorrector *>(this)->Work().AsDateTime();
}

// ---- TDataCorrector -----------------------------------------------------------------------

TDataCorrector::TDataCorrector() : TCollection(TFieldCorrector::StaticClassInfo()) {}

TFieldCorrector *TDataCorrector::AddCorrector(const QString &fieldName, TFieldType fieldType)
{
    TFieldCorrector *c = nullptr;
    // The field type picks the class that compares and stores the value. Types not named here,
    // integers among them, use the general corrector, which works through the field's text.
    switch (fieldType) {
        case ftFloat:
        case ftCurrency:
            c = new TFloatCorrector(this);
            break;
        case ftDate:
        case ftTime:
        case ftDateTime:
            c = new TDateTimeCorrector(this);
            break;
        default:
            c = new TFieldCorrector(this);
            break;
    }
    c->SetDataField(fieldName);
    return c;
}

// Returns the first match in collection order, or null. Unlike the lookup of method classes, the
// name is compared with regard to case.
TFieldCorrector *TDataCorrector::FindCorrector(const QString &fieldName) const
{
    for (int i = 0; i < Count(); ++i)
        if (Corrector(i)->DataField() == fieldName) return Corrector(i);
    return nullptr;
}

void TDataCorrector::Prepare()
{
    for (int i = 0; i < Count(); ++i) {
        TFieldCorrector *c = Corrector(i);
        // Without a data set the fields are unbound, and CorrectField then does nothing. Run
        // Prepare again after changing the data set or a corrector's field name, or the old
        // binding stays in use.
        c->SetField(m_dataSet ? m_dataSet->FieldByName(c->DataField()) : nullptr);
        // Init runs once per preparation and not per record, so what a method carries between
        // records, such as TAutoIncFill's counter, is not disturbed.
        for (int j = 0; j < c->Script()->Count(); ++j) c->Script()->Method(j)->Init();
    }
}

void TDataCorrector::CorrectRecord()
{
    try {
        for (int i = 0; i < Count(); ++i)
            if (Corrector(i)->CorrectField()) m_changed = true;
        // One Post covers the changes of all correctors. An edit that was already open when the
        // call began is posted too, even if no corrector changed anything.
        if (m_dataSet && isEditing(m_dataSet)) m_dataSet->Post();
    } catch (...) {
        // A failure in any corrector or in Post drops the whole record's edit, so no
        // half-corrected record remains, and the caller still gets the exception.
        if (m_dataSet && isEditing(m_dataSet)) m_dataSet->Cancel();
        throw;
    }
}

// The new method is created inside the script, which holds it; the returned pointer is for setting
// it up. The class name is matched without regard to case.
TCorrMethod *AddCorrMethodByName(TCorrScript *script, const QString &className)
{
    for (const auto &[name, make] : methodClasses())
        if (name.compare(className, Qt::CaseInsensitive) == 0) return make(script);
    throw EClassNotFound(QStringLiteral("Class %1 not found").arg(className));
}

// Gives the names that AddCorrMethodByName accepts, since both read the same list.
QStringList CorrMethodClassNames()
{
    QStringList names;
    for (const auto &entry : methodClasses()) names << entry.first;
    return names;
}
