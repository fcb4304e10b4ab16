#pragma once
// The error tests the data node's record handlers decide by: the first engine error code of a
// database exception (every test answers No for another exception).

#include "platform/engine/engine_errors.h"

#include <exception>

namespace NodeErrors {

inline int FirstCode(const std::exception &e)
{
    const auto *engine = dynamic_cast<const EDBEngineError *>(&e);
    return engine ? engine->FirstCode() : 0;
}

inline bool IsKeyViolation(const std::exception &e)
{
    return FirstCode(e) == 9729;
}
inline bool IsChangedByOtherUser(const std::exception &e)
{
    const int code = FirstCode(e);
    return code == 13058 || code == 10259;
}
inline bool IsRecordMovedOrChanged(const std::exception &e)
{
    const int code = FirstCode(e);
    return code == 8707 || code == 8708 || code == 8710 || code == 10259 || code == 10260;
}
inline bool IsRequiredFieldMissing(const std::exception &e)
{
    return FirstCode(e) == 9732;
}
inline bool IsRecordLocked(const std::exception &e)
{
    return FirstCode(e) == 10241;
}
inline bool IsForeignKeyError(const std::exception &e)
{
    return FirstCode(e) == 9733;
}
inline bool HasDetailRecords(const std::exception &e)
{
    return FirstCode(e) == 9734;
}
inline bool IsBlobModified(const std::exception &e)
{
    return FirstCode(e) == 13058;
}
inline bool IsEngineCode10504(const std::exception &e)
{
    return FirstCode(e) == 10504;
}

} // namespace NodeErrors
