#pragma once
// The error tests the data node's record handlers decide by: the program's error qualifier, so
// that the engine codes and the configured text lists (KeyViol, HasDetails, Constraint,
// Exceptions) count alike.

#include "lumivane/model/data/error_qualifier.h"
#include "platform/engine/engine_errors.h"
#include "platform/rtl/strings.h"

#include <exception>

namespace NodeErrors {

#define LV_NODE_ERROR_TEST(Name)                                                                   \
    inline bool Name(const std::exception &e)                                                      \
    {                                                                                              \
        return GetErrorQualifier()->Name(&e);                                                      \
    }
LV_NODE_ERROR_TEST(IsKeyViolation)
LV_NODE_ERROR_TEST(IsChangedByOtherUser)
LV_NODE_ERROR_TEST(IsRecordMovedOrChanged)
LV_NODE_ERROR_TEST(IsRequiredFieldMissing)
LV_NODE_ERROR_TEST(IsConstraintError)
LV_NODE_ERROR_TEST(IsListedException)
LV_NODE_ERROR_TEST(IsRecordLocked)
LV_NODE_ERROR_TEST(IsForeignKeyError)
LV_NODE_ERROR_TEST(HasDetailRecords)
LV_NODE_ERROR_TEST(IsBlobModified)
LV_NODE_ERROR_TEST(IsEngineCode10504)
#undef LV_NODE_ERROR_TEST

/// The value of the first name of the name=value list found in the upper-cased message.
inline QString MatchingListText(const TStrings *list, const QString &message)
{
    const QString upper = message.toUpper();
    for (int i = 0; i < list->Count(); ++i) {
        const QString name = list->Names(i);
        if (!name.isEmpty() && upper.contains(name.toUpper())) return list->ValueFromIndex(i);
    }
    return QString();
}

} // namespace NodeErrors
