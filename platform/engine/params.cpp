/*
 * Keeps the parameters of a statement, rebuilds their list from the SQL text and streams it.
 * ParseSQL has the text parsed, matches the names found against the current list and returns the
 * rewritten text; values then arrive through SetValue or setTyped, and both mark the parameter
 * bound. DefineParamData hands the filer a reader and a writer that work on the same list. Those
 * two must change together, because the reader walks the nested lists that the writer emits.
 */
#include "platform/engine/params.h"

#include "platform/classes/filer.h"
#include "platform/db/db_error.h"
#include "platform/engine/sql_driver.h"
#include "platform/rtl/variant.h"

namespace {

// Integer kinds go to the smallest field type that holds their range: UShort ends at 65535 and
// fits ftInteger, while UInt reaches 4294967295 and needs ftLargeint. A kind not named here
// becomes ftString.
TFieldType typeOfValue(const QVariant &v)
{
    switch (v.typeId()) {
        case QMetaType::Bool:
            return ftBoolean;
        case QMetaType::Int:
        case QMetaType::Short:
        case QMetaType::UShort:
            return ftInteger;
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return ftLargeint;
        case QMetaType::Double:
        case QMetaType::Float:
            return ftFloat;
        case QMetaType::QDate:
            return ftDate;
        case QMetaType::QTime:
            return ftTime;
        case QMetaType::QDateTime:
            return ftDateTime;
        case QMetaType::QByteArray:
            return ftBlob;
        default:
            return ftString;
    }
}

} // namespace

void TParam::SetValue(const QVariant &value)
{
    m_value = value;
    // A null says nothing about its type, so the type stays open until a real value comes. Setting
    // null and then 5 gives ftInteger; a later string keeps ftInteger.
    if (m_dataType == ftUnknown && value.isValid() && !value.isNull())
        m_dataType = typeOfValue(value);
    // Null counts as bound too, which is how a deliberate NULL differs from a value never set.
    m_bound = true;
}

void TParam::setTyped(const QVariant &v, TFieldType t)
{
    // Unlike SetValue, this replaces a type that was already known.
    m_value = v;
    m_dataType = t;
    m_bound = true;
}

TParam *TParams::FindParam(const QString &name) const
{
    // The first match wins. The list owns the result, and growing the list does not move it, since
    // the vector holds pointers.
    for (const auto &p : m_items) {
        if (p->Name().compare(name, Qt::CaseInsensitive) == 0) return p.get();
    }
    return nullptr;
}

TParam &TParams::ParamByName(const QString &name) const
{
    TParam *p = FindParam(name);
    if (!p) throw EDatabaseError(QStringLiteral("Parameter '%1' not found").arg(name));
    return *p;
}

TParam &TParams::CreateParam(TFieldType dataType, const QString &name, TParamType paramType)
{
    m_items.push_back(std::make_unique<TParam>(name, paramType, dataType));
    return *m_items.back();
}

void TParams::AssignValues(const TParams &source)
{
    for (const auto &p : m_items) {
        if (const TParam *s = source.FindParam(p->Name())) {
            p->SetValue(s->Value());
            // SetValue fills in a type just when none is known, so the source's type is copied
            // separately; ftUnknown is passed over to keep the type already here.
            if (s->DataType() != ftUnknown) p->SetDataType(s->DataType());
        }
    }
}

QString TParams::ParseSQL(const QString &sql, bool doCreate)
{
    const TParsedSql parsed = ParseSqlParams(sql);
    // Without doCreate the list stays untouched and the call just rewrites the text.
    if (doCreate) {
        std::vector<std::unique_ptr<TParam>> next;
        for (const QString &name : parsed.ParamNames) {
            bool seen = false;
            // Parsed names X, x and Y give two parameters, X and Y, in order of first appearance.
            for (const auto &n : next)
                seen = seen || n->Name().compare(name, Qt::CaseInsensitive) == 0;
            if (seen) continue;
            // Entries already moved to the new list leave null pointers behind in m_items, hence
            // the test of p before its name is read.
            auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto &p) {
                return p && p->Name().compare(name, Qt::CaseInsensitive) == 0;
            });
            if (it != m_items.end())
                next.push_back(std::move(*it));
            else
                next.push_back(std::make_unique<TParam>(name, ptInput));
        }
        // Parameters whose names left the text are destroyed here, so pointers to them end with
        // this line.
        m_items = std::move(next);
    }
    return parsed.Sql;
}

LV_DEFINE_ENUM(TParamType, ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult);

namespace {

void writeParamData(TWriter *writer, const TParams &params)
{
    writer->WriteValue(vaCollection);
    for (int i = 0; i < params.Count(); ++i) {
        const TParam &p = params[i];
        writer->WriteListBegin();
        writer->WriteStr(QStringLiteral("DataType"));
        // Enum values are stored by name, so renumbering an enum does not change what old streams
        // mean.
        writer->WriteIdent(GetEnumName(TTypeInfoOf<TFieldType>::Get(), p.DataType()));
        writer->WriteStr(QStringLiteral("Name"));
        writer->WriteString(p.Name());
        writer->WriteStr(QStringLiteral("ParamType"));
        writer->WriteIdent(GetEnumName(TTypeInfoOf<TParamType>::Get(), p.ParamType()));
        if (p.Bound()) {
            writer->WriteStr(QStringLiteral("Value"));
            writer->WriteVariant(p.IsNull() ? Variant::Null() : Variant::FromQVariant(p.Value()));
        }
        writer->WriteListEnd();
    }
    writer->WriteListEnd();
}

int readEnum(TReader *reader, const TTypeInfo *type)
{
    const int value = GetEnumValue(type, reader->ReadIdent());
    if (value < 0) reader->PropValueError();
    return value;
}

void readParamData(TReader *reader, TParams &params)
{
    reader->CheckValue(vaCollection);
    params.Clear();
    while (!reader->EndOfList()) {
        const TValueType tag = reader->NextValue();
        // An integer in front of an item is accepted and dropped; writeParamData emits none.
        if (tag == vaInt8 || tag == vaInt16 || tag == vaInt32 || tag == vaInt64)
            reader->ReadInteger();
        reader->ReadListBegin();
        QString name;
        TFieldType dataType = ftUnknown;
        TParamType paramType = ptUnknown;
        Variant value;
        bool bound = false;
        // Properties may come in any order and unknown ones are skipped, so the parts are gathered
        // first and the parameter is made when its list ends.
        while (!reader->EndOfList()) {
            const QString prop = reader->ReadStr();
            if (prop.compare(QLatin1String("DataType"), Qt::CaseInsensitive) == 0)
                dataType = TFieldType(readEnum(reader, TTypeInfoOf<TFieldType>::Get()));
            else if (prop.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0)
                name = reader->ReadString();
            else if (prop.compare(QLatin1String("ParamType"), Qt::CaseInsensitive) == 0)
                paramType = TParamType(readEnum(reader, TTypeInfoOf<TParamType>::Get()));
            else if (prop.compare(QLatin1String("Value"), Qt::CaseInsensitive) == 0) {
                value = reader->ReadVariant();
                bound = true;
            } else
                reader->SkipValue();
        }
        reader->ReadListEnd();
        TParam &p = params.CreateParam(dataType, name, paramType);
        // The stored type is already set, so SetValue infers one just for ftUnknown. A stored null
        // becomes an invalid QVariant and still marks the parameter bound; without a Value entry
        // it stays unbound.
        if (bound) p.SetValue(value.IsNull() || value.IsEmpty() ? QVariant() : value.ToQVariant());
    }
    reader->ReadListEnd();
}

} // namespace

void DefineParamData(TFiler *filer, TParams &params)
{
    // Both callbacks hold params by reference, so it must live as long as the filer may call them.
    filer->DefineProperty(
        QStringLiteral("ParamData"), [&params](TReader *reader) { readParamData(reader, params); },
        [&params](TWriter *writer) { writeParamData(writer, params); }, params.Count() > 0);
}
