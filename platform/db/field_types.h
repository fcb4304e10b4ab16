#pragma once
// Enumerations of the data set layer. Ordinals are part of stored formats (structure
// signatures, scripts, data packets), so the order of every enumeration is fixed.

#include "platform/classes/type_info.h"

#include <QString>
#include <cstdint>
#include <initializer_list>

enum TFieldType : int {
    ftUnknown,
    ftString,
    ftSmallint,
    ftInteger,
    ftWord,
    ftBoolean,
    ftFloat,
    ftCurrency,
    ftBCD,
    ftDate,
    ftTime,
    ftDateTime,
    ftBytes,
    ftVarBytes,
    ftAutoInc,
    ftBlob,
    ftMemo,
    ftGraphic,
    ftFmtMemo,
    ftParadoxOle,
    ftDBaseOle,
    ftTypedBinary,
    ftCursor,
    ftFixedChar,
    ftWideString,
    ftLargeint,
    ftADT,
    ftArray,
    ftReference,
    ftDataSet,
    ftOraBlob,
    ftOraClob,
    ftVariant,
    ftInterface,
    ftIDispatch,
    ftGuid,
    ftTimeStamp,
    ftFMTBcd
};
constexpr int kFieldTypeCount = ftFMTBcd + 1;
LV_DECLARE_ENUM(TFieldType);

enum TDataSetState : int {
    dsInactive,
    dsBrowse,
    dsEdit,
    dsInsert,
    dsSetKey,
    dsCalcFields,
    dsFilter,
    dsNewValue,
    dsOldValue,
    dsCurValue,
    dsBlockRead,
    dsInternalCalc,
    dsOpening
};

enum TFieldKind : int { fkData, fkCalculated, fkLookup, fkInternalCalc, fkAggregate };
LV_DECLARE_ENUM(TFieldKind);

enum TUpdateKind : int { ukModify, ukInsert, ukDelete };
enum TUpdateAction : int { uaFail, uaAbort, uaSkip, uaRetry, uaApplied };
enum TUpdateStatus : int { usUnmodified, usModified, usInserted, usDeleted };
enum TDataAction : int { daFail, daAbort, daRetry };

enum TLocateOption : int { loCaseInsensitive, loPartialKey };
enum TFilterOption : int { foCaseInsensitive, foNoPartialCompare };
LV_DECLARE_ENUM(TFilterOption);

enum TAutoRefreshFlag : int { arNone, arAutoInc, arDefault };
LV_DECLARE_ENUM(TAutoRefreshFlag);

/// Sets of enumeration members are the component layer's TSet (bit i = member i).
template <typename E>
using TSmallSet = TSet<E>;

using TLocateOptions = TSmallSet<TLocateOption>;
LV_DECLARE_SET(TFilterOptions, TFilterOption);

enum TFieldAttribute : int { faHiddenCol, faReadonly, faRequired, faLink, faUnNamed, faFixed };
LV_DECLARE_ENUM(TFieldAttribute);
LV_DECLARE_SET(TFieldAttributes, TFieldAttribute);

enum TIndexOption : int {
    ixPrimary,
    ixUnique,
    ixDescending,
    ixCaseInsensitive,
    ixExpression,
    ixNonMaintained
};
LV_DECLARE_ENUM(TIndexOption);
LV_DECLARE_SET(TIndexOptions, TIndexOption);

/// Which records a data set with a change log shows (`StatusFilter`); empty = all but deleted.
using TUpdateStatusSet = TSmallSet<TUpdateStatus>;

/// The identifier of a field type ("ftString"); empty for an out-of-range value.
QString FieldTypeName(TFieldType type);
/// The field type of an identifier (any case); ftUnknown when it names none.
TFieldType FieldTypeByName(const QString &name);

/// BLOB types: kept as bytes or long text outside the fixed record.
bool IsBlobFieldType(TFieldType type);
/// Types whose values are text (string, fixed char, wide string, memo, formatted memo, CLOB, GUID).
bool IsTextFieldType(TFieldType type);
/// Types whose values are numbers (integers of every width, float, currency, BCD).
bool IsNumericFieldType(TFieldType type);
/// Types whose values are TDateTime (date, time, date-time, time stamp).
bool IsDateTimeFieldType(TFieldType type);
/// Types that need a size in a definition (strings, bytes, BCD precision).
bool FieldTypeHasSize(TFieldType type);

/// The value kind rows carry for each field type (see cursor.h): how a QVariant cell of
/// that type is typed when it is not null.
enum class TValueKind { Null, Text, Int32, Int64, Bool, Float, DateTime, Bytes, Any, Nested };
TValueKind ValueKindOf(TFieldType type);
