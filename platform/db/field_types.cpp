#include "platform/db/field_types.h"

namespace {

const char *const kFieldTypeNames[kFieldTypeCount] = {
    "ftUnknown",    "ftString",     "ftSmallint", "ftInteger",     "ftWord",      "ftBoolean",
    "ftFloat",      "ftCurrency",   "ftBCD",      "ftDate",        "ftTime",      "ftDateTime",
    "ftBytes",      "ftVarBytes",   "ftAutoInc",  "ftBlob",        "ftMemo",      "ftGraphic",
    "ftFmtMemo",    "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor",    "ftFixedChar",
    "ftWideString", "ftLargeint",   "ftADT",      "ftArray",       "ftReference", "ftDataSet",
    "ftOraBlob",    "ftOraClob",    "ftVariant",  "ftInterface",   "ftIDispatch", "ftGuid",
    "ftTimeStamp",  "ftFMTBcd"};

} // namespace

LV_DEFINE_ENUM(TFieldType, ftUnknown, ftString, ftSmallint, ftInteger, ftWord, ftBoolean, ftFloat,
               ftCurrency, ftBCD, ftDate, ftTime, ftDateTime, ftBytes, ftVarBytes, ftAutoInc,
               ftBlob, ftMemo, ftGraphic, ftFmtMemo, ftParadoxOle, ftDBaseOle, ftTypedBinary,
               ftCursor, ftFixedChar, ftWideString, ftLargeint, ftADT, ftArray, ftReference,
               ftDataSet, ftOraBlob, ftOraClob, ftVariant, ftInterface, ftIDispatch, ftGuid,
               ftTimeStamp, ftFMTBcd);
LV_DEFINE_ENUM(TFieldKind, fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate);
LV_DEFINE_ENUM(TAutoRefreshFlag, arNone, arAutoInc, arDefault);
LV_DEFINE_ENUM(TFilterOption, foCaseInsensitive, foNoPartialCompare);
LV_DEFINE_ENUM(TFieldAttribute, faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed);
LV_DEFINE_SET(TFieldAttributes, TFieldAttribute);
LV_DEFINE_ENUM(TIndexOption, ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression,
               ixNonMaintained);
LV_DEFINE_SET(TIndexOptions, TIndexOption);
LV_DEFINE_SET(TFilterOptions, TFilterOption);

QString FieldTypeName(TFieldType type)
{
    if (type < 0 || type >= kFieldTypeCount) return {};
    return QString::fromLatin1(kFieldTypeNames[type]);
}

TFieldType FieldTypeByName(const QString &name)
{
    for (int i = 0; i < kFieldTypeCount; ++i)
        if (name.compare(QLatin1String(kFieldTypeNames[i]), Qt::CaseInsensitive) == 0)
            return TFieldType(i);
    return ftUnknown;
}

bool IsBlobFieldType(TFieldType type)
{
    switch (type) {
        case ftBlob:
        case ftMemo:
        case ftGraphic:
        case ftFmtMemo:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftOraBlob:
        case ftOraClob:
            return true;
        default:
            return false;
    }
}

bool IsTextFieldType(TFieldType type)
{
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftMemo:
        case ftFmtMemo:
        case ftOraClob:
        case ftGuid:
            return true;
        default:
            return false;
    }
}

bool IsNumericFieldType(TFieldType type)
{
    switch (type) {
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
        case ftLargeint:
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
            return true;
        default:
            return false;
    }
}

bool IsDateTimeFieldType(TFieldType type)
{
    return type == ftDate || type == ftTime || type == ftDateTime || type == ftTimeStamp;
}

bool FieldTypeHasSize(TFieldType type)
{
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftBytes:
        case ftVarBytes:
        case ftBCD:
        case ftFMTBcd:
        case ftGuid:
            return true;
        default:
            return false;
    }
}

TValueKind ValueKindOf(TFieldType type)
{
    switch (type) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftMemo:
        case ftFmtMemo:
        case ftOraClob:
        case ftGuid:
            return TValueKind::Text;
        case ftSmallint:
        case ftInteger:
        case ftWord:
        case ftAutoInc:
            return TValueKind::Int32;
        case ftLargeint:
            return TValueKind::Int64;
        case ftBoolean:
            return TValueKind::Bool;
        case ftFloat:
        case ftCurrency:
        case ftBCD:
        case ftFMTBcd:
            return TValueKind::Float;
        case ftDate:
        case ftTime:
        case ftDateTime:
        case ftTimeStamp:
            return TValueKind::DateTime;
        case ftBytes:
        case ftVarBytes:
        case ftBlob:
        case ftGraphic:
        case ftParadoxOle:
        case ftDBaseOle:
        case ftTypedBinary:
        case ftOraBlob:
            return TValueKind::Bytes;
        case ftDataSet:
            return TValueKind::Nested;
        case ftVariant:
            return TValueKind::Any;
        default:
            return TValueKind::Null;
    }
}
