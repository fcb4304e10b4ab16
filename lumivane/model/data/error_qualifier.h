#pragma once
// The one place that decides what kind of failure a database exception stands for. Code tests
// look at the entries of an engine error (category in the high byte of a code, subcode in the
// low byte); text tests look for any text of a list that the configuration supplies, so that a
// server's own messages can be classified without changing the program. Every test answers
// No, and raises nothing, for an exception of another class or for none.

#include <QString>
#include <QStringList>

#include <exception>
#include <memory>

class EDBEngineError;
class EDatabaseError;

/// The configured text lists, in the order of their configuration paths.
enum TErrorList {
    elAuthenticate,
    elConnection,
    elConstraint,
    elCorrupt,
    elEditReadOnly,
    elExceptions,
    elHasDetails,
    elInvalidValue,
    elKeyViol,
    elUserLimit,
    elCount
};

class TErrorQualifier {
public:
    /// The configuration path whose Value column fills the list ("Main,DBESS,KeyViol").
    static QString ListPath(TErrorList list);

    const QStringList &List(TErrorList list) const { return m_lists[list]; }
    void SetList(TErrorList list, const QStringList &texts) { m_lists[list] = texts; }
    /// Empties every list (as before the configuration was read).
    void ClearLists();

    // ---- Basic tests
    /// The message in upper case contains a text of the list in upper case; No for an empty list.
    bool TextMatch(TErrorList list, const std::exception *e) const;
    /// An engine error whose first entry has the code.
    static bool FirstCode(const std::exception *e, int code);
    /// An engine error with an entry of the code anywhere.
    static bool AnyCode(const std::exception *e, int code);
    /// An engine error whose first entry has the category.
    static bool FirstCategory(const std::exception *e, int category);

    // ---- Predicates
    bool IsNetInitFailure(const std::exception *e) const;
    bool IsNetDirPathMissing(const std::exception *e) const;
    bool IsNetDirOsError(const std::exception *e) const;
    bool IsNetDirAccessDenied(const std::exception *e) const;
    bool IsSystemError(const std::exception *e) const;
    bool IsNetworkError(const std::exception *e) const;
    bool IsLockConflict(const std::exception *e) const;
    bool IsAuthenticationError(const std::exception *e) const;
    bool IsConnectionError(const std::exception *e) const;
    bool IsUserLimitError(const std::exception *e) const;
    bool IsEditReadOnlyError(const std::exception *e) const;
    bool IsConstraintError(const std::exception *e) const;
    bool IsListedException(const std::exception *e) const;
    bool IsServerShutdown(const std::exception *e) const;
    bool IsInvalidFieldValue(const std::exception *e) const;
    bool IsInvalidValue(const std::exception *e) const;
    bool IsCorruptError(const std::exception *e) const;
    bool IsKeyViolation(const std::exception *e) const;
    bool HasDetailRecords(const std::exception *e) const;
    bool IsRequiredFieldMissing(const std::exception *e) const;
    bool IsForeignKeyError(const std::exception *e) const;
    bool IsDiskFull(const std::exception *e) const;
    bool IsRecordLocked(const std::exception *e) const;
    bool IsRecordMovedOrChanged(const std::exception *e) const;
    bool IsChangedByOtherUser(const std::exception *e) const;
    bool IsBlobModified(const std::exception *e) const;
    bool IsNotSupported(const std::exception *e) const;
    bool IsEngineCode10014(const std::exception *e) const;
    bool IsEngineCode10024(const std::exception *e) const;
    bool IsEngineCode10502(const std::exception *e) const;
    bool IsEngineCode10504(const std::exception *e) const;
    bool IsEngineCode10768(const std::exception *e) const;
    bool IsEngineCode11950(const std::exception *e) const;
    bool IsEngineCode12292(const std::exception *e) const;
    bool IsEngineCode15(const std::exception *e) const;

    // ---- Texts
    /// "Error class=<class>." CR LF, for an engine error one line per entry ("<n>) Category=..;
    /// Code=..; Subcode=..; Native=..;"), then the message with its line breaks made CR LF.
    /// Empty for no exception.
    static QString FormatDBErrorDetails(const std::exception *e);
    /// The first non-empty piece of the message split at CR, LF, "," and ";"; the whole message
    /// when it has no pieces; empty for no exception.
    static QString FirstMessageLine(const std::exception *e);
    /// The engine's own text for an error code; empty when the engine does not know the code.
    static QString EngineErrorText(int code);
    /// EngineErrorText of code 6.
    static QString GetEngineErrorText6() { return EngineErrorText(6); }

private:
    QStringList m_lists[elCount];
};

/// The message of any exception: the platform message, else what() as UTF-8.
QString ExceptionMessage(const std::exception &e);
/// The class name of the exception as the diagnostic text shows it ("EDBEngineError").
QString ExceptionClassName(const std::exception &e);

/// The program-wide qualifier, made on first use.
TErrorQualifier *GetErrorQualifier();
/// Frees the program-wide qualifier (the next use makes a new one with empty lists).
void FreeErrorQualifier();
/// True for a refused login: the configured texts or the engine's login code.
bool IsAuthenticationError(const EDatabaseError &error);
