/*
 * Classifies database exceptions by the codes, categories and message texts they carry, and turns
 * them into readable text. The predicates rest on a few helpers: FirstCode and FirstCategory look
 * at the first entry of an engine error, AnyCode at all its entries, and TextMatch searches the
 * message for the configured texts in m_lists. A null exception fails every predicate, so callers
 * need not test for it. More than one predicate may hold for the same error. GetErrorQualifier
 * hands out one shared instance, made on first use.
 */
#include "lumivane/model/data/error_qualifier.h"

#include "lumivane/foundation/str_utils.h"
#include "platform/engine/engine_error_texts.h"
#include "platform/rtl/strings.h"
#include "platform/engine/engine_errors.h"
#include "platform/rtl/exceptions.h"

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace {

const EDBEngineError *engineError(const std::exception *e)
{
    return dynamic_cast<const EDBEngineError *>(e);
}

// The code of entry index of an engine error; 0 when there is no such entry.
int entryCode(const std::exception *e, int index)
{
    const EDBEngineError *engine = engineError(e);
    if (!engine || index >= engine->ErrorCount()) return 0;
    return engine->Errors(index).ErrorCode;
}

bool firstCodeIn(const std::exception *e, std::initializer_list<int> codes)
{
    // Only entry 0 counts: a listed code further down the error's entries does not make this true.
    // AnyCode is the test that looks at them all.
    const EDBEngineError *engine = engineError(e);
    if (!engine || engine->ErrorCount() == 0) return false;
    const int first = engine->Errors(0).ErrorCode;
    for (int code : codes)
        if (first == code) return true;
    return false;
}

bool isGeneralDatabaseError(const std::exception *e)
{
    // An engine error is a database error too, so the second test leaves only those raised without
    // engine entries.
    return dynamic_cast<const EDatabaseError *>(e) && !engineError(e);
}

} // namespace

QString ExceptionMessage(const std::exception &e)
{
    // Exception carries its message as a QString; other exceptions offer only what(), which is
    // read as UTF-8.
    if (auto *own = dynamic_cast<const Exception *>(&e)) return own->Message();
    return QString::fromUtf8(e.what());
}

QString ExceptionClassName(const std::exception &e)
{
    // typeid on the reference gives the object's real class, not std::exception. The demangler
    // allocates the plain name, so it is copied into a QString before being freed. A failed call
    // gives null, which free accepts, and the mangled name is used instead.
    const char *mangled = typeid(e).name();
    int status = 0;
    char *plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && plain ? plain : mangled);
    std::free(plain);
    // Only the class's own name, without namespaces.
    const qsizetype colon = name.lastIndexOf(QLatin1String("::"));
    // For lib::EFoo the separator is at 3 and mid(5) gives EFoo; without a namespace the index is
    // -1 and the name stays whole.
    return colon >= 0 ? name.mid(colon + 2) : name;
}

// ---- Lists ---------------------------------------------------------------------------------------

QString TErrorQualifier::ListPath(TErrorList list)
{
    // Indexed by the enum value, so the order must follow TErrorList: index 0 gives
    // "Main,DBESS,Authenticate".
    static const char *const names[elCount] = {
        "Authenticate", "Connection", "Constraint",   "Corrupt", "EditReadOnly",
        "Exceptions",   "HasDetails", "InvalidValue", "KeyViol", "UserLimit"};
    return QStringLiteral("Main,DBESS,") + QLatin1String(names[list]);
}

void TErrorQualifier::ClearLists()
{
    for (QStringList &list : m_lists) list.clear();
}

// ---- Basic tests ---------------------------------------------------------------------------------

bool TErrorQualifier::TextMatch(TErrorList list, const std::exception *e) const
{
    if (!e || m_lists[list].isEmpty()) return false;
    // Both sides are put in upper case, so a configured text matches anywhere in the message,
    // whatever its case.
    const QString message = ExceptionMessage(*e).toUpper();
    // An empty text would match every message; a row without a text stands for nothing.
    for (const QString &text : m_lists[list])
        if (!text.isEmpty() && message.contains(text.toUpper())) return true;
    return false;
}

bool TErrorQualifier::FirstCode(const std::exception *e, int code)
{
    return firstCodeIn(e, {code});
}

bool TErrorQualifier::AnyCode(const std::exception *e, int code)
{
    const EDBEngineError *engine = engineError(e);
    if (!engine) return false;
    for (const TDBError &entry : engine->ErrorList())
        if (entry.ErrorCode == code) return true;
    return false;
}

bool TErrorQualifier::FirstCategory(const std::exception *e, int category)
{
    const EDBEngineError *engine = engineError(e);
    return engine && engine->ErrorCount() > 0 && engine->Errors(0).Category == category;
}

// ---- Predicates ----------------------------------------------------------------------------------

bool TErrorQualifier::IsNetInitFailure(const std::exception *e) const
{
    const EDBEngineError *engine = engineError(e);
    // A second entry is required because the three tests below read the cause from entry 1; a lone
    // 11265 does not count.
    return engine && engine->ErrorCount() > 1 && FirstCode(e, 11265);
}

bool TErrorQualifier::IsNetDirPathMissing(const std::exception *e) const
{
    return IsNetInitFailure(e) && entryCode(e, 1) == 11011;
}

bool TErrorQualifier::IsNetDirOsError(const std::exception *e) const
{
    return IsNetInitFailure(e) && entryCode(e, 1) == 11109;
}

bool TErrorQualifier::IsNetDirAccessDenied(const std::exception *e) const
{
    return IsNetInitFailure(e) && entryCode(e, 1) == 11013;
}

bool TErrorQualifier::IsSystemError(const std::exception *e) const
{
    return FirstCategory(e, 33);
}

bool TErrorQualifier::IsNetworkError(const std::exception *e) const
{
    return FirstCategory(e, 44);
}

bool TErrorQualifier::IsLockConflict(const std::exception *e) const
{
    return FirstCategory(e, 40);
}

bool TErrorQualifier::IsAuthenticationError(const std::exception *e) const
{
    return TextMatch(elAuthenticate, e);
}

bool TErrorQualifier::IsConnectionError(const std::exception *e) const
{
    return TextMatch(elConnection, e);
}

bool TErrorQualifier::IsUserLimitError(const std::exception *e) const
{
    return TextMatch(elUserLimit, e);
}

bool TErrorQualifier::IsEditReadOnlyError(const std::exception *e) const
{
    return TextMatch(elEditReadOnly, e);
}

bool TErrorQualifier::IsConstraintError(const std::exception *e) const
{
    return TextMatch(elConstraint, e);
}

bool TErrorQualifier::IsListedException(const std::exception *e) const
{
    return TextMatch(elExceptions, e);
}

bool TErrorQualifier::IsServerShutdown(const std::exception *e) const
{
    // AnyCode is false for null, so e can be dereferenced after this line. The code alone is not
    // enough: both words must also occur in the message, in any order and any case.
    if (!AnyCode(e, 13059)) return false;
    const QString message = ExceptionMessage(*e).toUpper();
    return message.contains(QLatin1String("DATABASE")) &&
           message.contains(QLatin1String("SHUTDOWN"));
}

bool TErrorQualifier::IsInvalidFieldValue(const std::exception *e) const
{
    // Engine errors are turned away here. The two phrases are compared with their case, so only
    // this English wording is recognised, as in "'x' is not a valid integer value for field
    // 'Qty'".
    if (!isGeneralDatabaseError(e)) return false;
    const QString message = ExceptionMessage(*e);
    return message.contains(QLatin1String("is not a valid")) &&
           message.contains(QLatin1String("for field"));
}

bool TErrorQualifier::IsInvalidValue(const std::exception *e) const
{
    return isGeneralDatabaseError(e) && TextMatch(elInvalidValue, e);
}

bool TErrorQualifier::IsCorruptError(const std::exception *e) const
{
    const EDBEngineError *engine = engineError(e);
    if (engine && engine->ErrorCount() > 0) {
        const int code = engine->Errors(0).ErrorCode;
        // Both ends belong to the range: 8961 and 8969 match, while 8970 goes on to the text list,
        // which also serves exceptions that are not engine errors.
        if (code >= 8961 && code <= 8969) return true;
    }
    return TextMatch(elCorrupt, e);
}

bool TErrorQualifier::IsKeyViolation(const std::exception *e) const
{
    return FirstCode(e, 9729) || TextMatch(elKeyViol, e);
}

bool TErrorQualifier::HasDetailRecords(const std::exception *e) const
{
    return FirstCode(e, 9734) || TextMatch(elHasDetails, e);
}

bool TErrorQualifier::IsRequiredFieldMissing(const std::exception *e) const
{
    return FirstCode(e, 9732);
}

bool TErrorQualifier::IsForeignKeyError(const std::exception *e) const
{
    return FirstCode(e, 9733);
}

bool TErrorQualifier::IsDiskFull(const std::exception *e) const
{
    return FirstCode(e, 9475);
}

bool TErrorQualifier::IsRecordLocked(const std::exception *e) const
{
    return FirstCode(e, 10241);
}

bool TErrorQualifier::IsRecordMovedOrChanged(const std::exception *e) const
{
    // Code 10259 is in IsChangedByOtherUser as well, so a caller that treats the two differently
    // must mind the order of its tests.
    return firstCodeIn(e, {8707, 8708, 8710, 10259, 10260});
}

bool TErrorQualifier::IsChangedByOtherUser(const std::exception *e) const
{
    // Code 13058 also satisfies IsBlobModified, so testing this predicate first hides the narrower
    // one.
    return firstCodeIn(e, {13058, 10259});
}

bool TErrorQualifier::IsBlobModified(const std::exception *e) const
{
    return FirstCode(e, 13058);
}

bool TErrorQualifier::IsNotSupported(const std::exception *e) const
{
    return FirstCode(e, 12289);
}

bool TErrorQualifier::IsEngineCode10014(const std::exception *e) const
{
    return FirstCode(e, 10014);
}

bool TErrorQualifier::IsEngineCode10024(const std::exception *e) const
{
    return FirstCode(e, 10024);
}

bool TErrorQualifier::IsEngineCode10502(const std::exception *e) const
{
    return FirstCode(e, 10502);
}

bool TErrorQualifier::IsEngineCode10504(const std::exception *e) const
{
    return FirstCode(e, 10504);
}

bool TErrorQualifier::IsEngineCode10768(const std::exception *e) const
{
    return FirstCode(e, 10768);
}

bool TErrorQualifier::IsEngineCode11950(const std::exception *e) const
{
    return FirstCode(e, 11950);
}

bool TErrorQualifier::IsEngineCode12292(const std::exception *e) const
{
    return FirstCode(e, 12292);
}

bool TErrorQualifier::IsEngineCode15(const std::exception *e) const
{
    const EDBEngineError *engine = engineError(e);
    if (!engine || engine->ErrorCount() == 0) return false;
    const TDBError &first = engine->Errors(0);
    // All four fields must agree; an entry with code 15 but a non-zero native error, for instance,
    // is not taken.
    return first.Category == 0 && first.ErrorCode == 15 && first.SubCode == 15 &&
           first.NativeError == 0;
}

// ---- Texts ---------------------------------------------------------------------------------------

QString TErrorQualifier::FormatDBErrorDetails(const std::exception *e)
{
    if (!e) return QString();
    QString text = QStringLiteral("Error class=%1.\r\n").arg(ExceptionClassName(*e));
    if (const EDBEngineError *engine = engineError(e)) {
        for (int i = 0; i < engine->ErrorCount(); ++i) {
            const TDBError &entry = engine->Errors(i);
            text += QStringLiteral("%1) Category=%2; Code=%3; Subcode=%4; Native=%5;\r\n")
                        .arg(i)
                        .arg(entry.Category)
                        .arg(entry.ErrorCode)
                        .arg(entry.SubCode)
                        .arg(entry.NativeError);
        }
    }
    QString message = ExceptionMessage(*e);
    // The order matters: CR LF pairs shrink to LF, then lone CRs become LF, and only then does
    // every LF grow to CR LF. A message mixing all three kinds so ends with one kind of break.
    // Replacing lone CRs first would turn each pair into two line breaks.
    message.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    message.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    message.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text + message;
}

QString TErrorQualifier::FirstMessageLine(const std::exception *e)
{
    if (!e) return QString();
    const QString message = ExceptionMessage(*e);
    if (message.isEmpty()) return QString();
    TStringList pieces;
    try {
        SplitListText(pieces, message);
    } catch (...) {
        // A message that cannot be split has no first line to tell.
        return QString();
    }
    // When the split yields no pieces, the whole message stands in for its first line.
    return pieces.Count() > 0 ? pieces.Strings(0) : message;
}

// ---- The program-wide instance -------------------------------------------------------------------

namespace {
std::unique_ptr<TErrorQualifier> &qualifierSlot()
{
    // Being local to the function, the slot is built on the first call, so it is ready even for
    // code that runs during static initialisation.
    static std::unique_ptr<TErrorQualifier> slot;
    return slot;
}
} // namespace

TErrorQualifier *GetErrorQualifier()
{
    std::unique_ptr<TErrorQualifier> &slot = qualifierSlot();
    // After FreeErrorQualifier a new instance is made here, so a pointer handed out earlier must
    // not be kept across that call.
    if (!slot) slot = std::make_unique<TErrorQualifier>();
    return slot.get();
}

void FreeErrorQualifier()
{
    qualifierSlot().reset();
}

QString TErrorQualifier::EngineErrorText(int code)
{
    QString text;
    // Clearing on failure gives an unknown code an empty text, whatever the lookup left in the
    // variable.
    if (!EngineCodeText(code, text)) text.clear();
    return text;
}

bool IsAuthenticationError(const EDatabaseError &error)
{
    // The configured texts catch a server's own wording; the engine's login code stands for a
    // refused login whatever the driver's wording.
    return GetErrorQualifier()->IsAuthenticationError(&error) ||
           TErrorQualifier::FirstCode(&error, ecInvalidPassword);
}
