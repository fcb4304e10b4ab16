// The database error qualifier: code tests on the entries of engine errors, text tests on the
// configured lists, the diagnostic text; and the same questions asked of real SQLite and
// Firebird failures.

#include "model_db_fixture.h"

#include "lumivane/model/data/error_qualifier.h"
#include "platform/db/db_error.h"
#include "platform/engine/engine_errors.h"

#include <functional>
#include <memory>

namespace {

// The default text "x" and native code 0 leave the code as the only thing a predicate can go by.
// Note that Make takes the native code before the message.
TDBError Entry(int code, const char *message = "x", int native = 0)
{
    return TDBError::Make(code, native, QString::fromLatin1(message));
}

// The qualifier is one shared object that keeps its lists, so each test frees it; otherwise the
// texts set by one test would still match in the next.
class ErrorQualifierTest : public ::testing::Test {
protected:
    void TearDown() override { FreeErrorQualifier(); }
    TErrorQualifier *Q() { return GetErrorQualifier(); }
};

using TPredicate = bool (TErrorQualifier::*)(const std::exception *) const;

// One row of the table: the label printed on failure, the predicate as a member pointer, and the
// entries from which two engine errors are built.
struct TCodeCase {
    const char *Name;
    TPredicate Predicate;
    QList<TDBError> Yes; // an error the predicate answers Yes for
    QList<TDBError> No;  // a near miss it answers No for
};

// Each code predicate answers Yes for its code in the first entry and No for a neighbour, or
// for the code in the second entry only.
TEST_F(ErrorQualifierTest, CodePredicatesLookAtTheirEntries)
{
    // Some rows need more than one code. The network folder tests want 11265 first and tell the
    // cause by the second entry: 11011, 11109 or 11013. NetInit says No to 11265 alone. Shutdown
    // has 13059 on both sides, so position and wording decide. The rows for code 15 differ only in
    // the native code, 0 against 7. Hexadecimal codes hold the category in the high byte: 0x2C07
    // and 0x2B07 share subcode 7 but not the category.
    const TCodeCase cases[] = {
        {"NetInit", &TErrorQualifier::IsNetInitFailure, {Entry(11265), Entry(1)}, {Entry(11265)}},
        {"NetDirPath",
         &TErrorQualifier::IsNetDirPathMissing,
         {Entry(11265), Entry(11011)},
         {Entry(11265), Entry(11013)}},
        {"NetDirOs",
         &TErrorQualifier::IsNetDirOsError,
         {Entry(11265), Entry(11109)},
         {Entry(11011), Entry(11109)}},
        {"NetDirAccess",
         &TErrorQualifier::IsNetDirAccessDenied,
         {Entry(11265), Entry(11013)},
         {Entry(11265), Entry(11011)}},
        {"System", &TErrorQualifier::IsSystemError, {Entry(0x2101)}, {Entry(1), Entry(0x2101)}},
        {"Network", &TErrorQualifier::IsNetworkError, {Entry(0x2C07)}, {Entry(0x2B07)}},
        {"Lock", &TErrorQualifier::IsLockConflict, {Entry(0x2813)}, {Entry(0x2713)}},
        {"Shutdown",
         &TErrorQualifier::IsServerShutdown,
         {Entry(1), Entry(13059, "Database shutdown in progress")},
         {Entry(13059, "shutdown of the server")}},
        {"Corrupt", &TErrorQualifier::IsCorruptError, {Entry(8969)}, {Entry(8970)}},
        {"KeyViol", &TErrorQualifier::IsKeyViolation, {Entry(9729)}, {Entry(1), Entry(9729)}},
        {"Details", &TErrorQualifier::HasDetailRecords, {Entry(9734)}, {Entry(9733)}},
        {"Required", &TErrorQualifier::IsRequiredFieldMissing, {Entry(9732)}, {Entry(9731)}},
        {"ForeignKey", &TErrorQualifier::IsForeignKeyError, {Entry(9733)}, {Entry(9734)}},
        {"DiskFull", &TErrorQualifier::IsDiskFull, {Entry(9475)}, {Entry(9474)}},
        {"Locked", &TErrorQualifier::IsRecordLocked, {Entry(10241)}, {Entry(10242)}},
        {"Moved", &TErrorQualifier::IsRecordMovedOrChanged, {Entry(10260)}, {Entry(8709)}},
        {"OtherUser", &TErrorQualifier::IsChangedByOtherUser, {Entry(10259)}, {Entry(10260)}},
        {"Blob", &TErrorQualifier::IsBlobModified, {Entry(13058)}, {Entry(10259)}},
        {"NotSupported", &TErrorQualifier::IsNotSupported, {Entry(12289)}, {Entry(12290)}},
        {"10014", &TErrorQualifier::IsEngineCode10014, {Entry(10014)}, {Entry(10015)}},
        {"10024", &TErrorQualifier::IsEngineCode10024, {Entry(10024)}, {Entry(10014)}},
        {"10502", &TErrorQualifier::IsEngineCode10502, {Entry(10502)}, {Entry(10504)}},
        {"10504", &TErrorQualifier::IsEngineCode10504, {Entry(10504)}, {Entry(10502)}},
        {"10768", &TErrorQualifier::IsEngineCode10768, {Entry(10768)}, {Entry(10769)}},
        {"11950", &TErrorQualifier::IsEngineCode11950, {Entry(11950)}, {Entry(11951)}},
        {"12292", &TErrorQualifier::IsEngineCode12292, {Entry(12292)}, {Entry(12289)}},
        {"15", &TErrorQualifier::IsEngineCode15, {Entry(15)}, {Entry(15, "x", 7)}},
    };
    for (const TCodeCase &c : cases) {
        const EDBEngineError yes(c.Yes);
        const EDBEngineError no(c.No);
        // The predicates take a plain std::exception pointer, so each has to find out for itself
        // whether it was given an engine error.
        EXPECT_TRUE((Q()->*c.Predicate)(&yes)) << c.Name;
        EXPECT_FALSE((Q()->*c.Predicate)(&no)) << c.Name;
        // Neither a general database error nor another exception answers a code test.
        const EDatabaseError general(QStringLiteral("Database shutdown"));
        const std::runtime_error other("x");
        // The general error carries shutdown wording, so a predicate that matched text before
        // checking the type would be caught here.
        EXPECT_FALSE((Q()->*c.Predicate)(&general)) << c.Name;
        EXPECT_FALSE((Q()->*c.Predicate)(&other)) << c.Name;
        // Null is a valid argument and means No.
        EXPECT_FALSE((Q()->*c.Predicate)(nullptr)) << c.Name;
    }
}

// The text tests compare in upper case, in list order; an empty list, or an empty text in a
// list, matches nothing.
TEST_F(ErrorQualifierTest, TextListsMatchAnyCase)
{
    const EDBEngineError server(ecGeneralSql,
                                QStringLiteral("VIOLATION OF PRIMARY OR UNIQUE KEY CONSTRAINT"));
    EXPECT_FALSE(Q()->IsKeyViolation(&server)) << "no list, and not the key violation code";
    // The text is in lower case and shorter than the message: a match ignores case and needs only
    // a part of it. It also makes the predicate answer Yes without the key violation code.
    Q()->SetList(elKeyViol, {QStringLiteral("violation of primary or unique key")});
    EXPECT_TRUE(Q()->IsKeyViolation(&server));

    const EDatabaseError general(QStringLiteral("Your user name and password are not defined"));
    EXPECT_FALSE(Q()->IsAuthenticationError(&general));
    // The empty first text is passed over without ending the search, so the second one still
    // matches.
    Q()->SetList(elAuthenticate, {QString(), QStringLiteral("PASSWORD")});
    EXPECT_TRUE(Q()->IsAuthenticationError(&general));
    EXPECT_FALSE(Q()->IsKeyViolation(&general)) << "a general error has no codes";

    // Every message contains the empty string, so a plain substring search would answer Yes to any
    // error here.
    Q()->SetList(elConnection, {QString()});
    EXPECT_FALSE(Q()->IsConnectionError(&general)) << "an empty text stands for nothing";

    // The invalid-value tests hold for general database errors only.
    const EDatabaseError invalid(QStringLiteral("'abc' is not a valid integer value for field "
                                                "'QTY'"));
    // No list is set for this question; the predicate goes by wording of its own.
    EXPECT_TRUE(Q()->IsInvalidFieldValue(&invalid));
    // Same message as above, so only the exception type can change the answer.
    const EDBEngineError engineInvalid(ecGeneralSql, invalid.Message());
    EXPECT_FALSE(Q()->IsInvalidFieldValue(&engineInvalid));
    const EDatabaseError upper(QStringLiteral("'ABC' IS NOT A VALID VALUE FOR FIELD 'QTY'"));
    EXPECT_FALSE(Q()->IsInvalidFieldValue(&upper)) << "that test is case-sensitive";
    // Unlike the field test above, this one uses a list and ignores case, so the upper-case
    // message matches. The engine error contains the text as well and is still refused because of
    // its type.
    Q()->SetList(elInvalidValue, {QStringLiteral("not a valid")});
    EXPECT_TRUE(Q()->IsInvalidValue(&upper));
    EXPECT_FALSE(Q()->IsInvalidValue(&engineInvalid));

    Q()->ClearLists();
    EXPECT_FALSE(Q()->IsAuthenticationError(&general));
}

TEST_F(ErrorQualifierTest, ListsComeFromTheirConfigurationPaths)
{
    // These paths tie a list to the configuration, so a changed spelling would no longer find
    // texts stored under the old one.
    EXPECT_EQ(TErrorQualifier::ListPath(elAuthenticate), QStringLiteral("Main,DBESS,Authenticate"));
    EXPECT_EQ(TErrorQualifier::ListPath(elKeyViol), QStringLiteral("Main,DBESS,KeyViol"));
    EXPECT_EQ(TErrorQualifier::ListPath(elUserLimit), QStringLiteral("Main,DBESS,UserLimit"));
}

TEST_F(ErrorQualifierTest, DiagnosticTextAndFirstLine)
{
    // A code splits into category and subcode by 256: 9729 = 38 * 256 + 1 and 13059 = 51 * 256 +
    // 3. The native code is printed as given, sign included.
    const EDBEngineError two({TDBError::Make(ecKeyViolation, 0, QStringLiteral("Key violation")),
                              TDBError::Make(ecGeneralSql, -803, QStringLiteral("UNIQUE; id"))});
    const QString text = TErrorQualifier::FormatDBErrorDetails(&two);
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // The lines below are indexed directly, so a shorter text has to stop the test here: one class
    // line, one line for each of the two entries, and at least one of message.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Error class=EDBEngineError."));
    EXPECT_EQ(lines[1], QStringLiteral("0) Category=38; Code=9729; Subcode=1; Native=0;"));
    EXPECT_EQ(lines[2], QStringLiteral("1) Category=51; Code=13059; Subcode=3; Native=-803;"));
    // The message's own line breaks become CR LF in the text, so the remaining lines joined with
    // LF must give the original message back.
    EXPECT_EQ(lines.mid(3).join(QLatin1Char('\n')), two.Message());
    EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[^\r]\n"))))
        << "every line break is CR LF";

    const EDatabaseError plain(QStringLiteral("first\nsecond"));
    EXPECT_EQ(TErrorQualifier::FormatDBErrorDetails(&plain),
              QStringLiteral("Error class=EDatabaseError.\r\nfirst\r\nsecond"));
    EXPECT_TRUE(TErrorQualifier::FormatDBErrorDetails(nullptr).isEmpty());

    // Leading separators are skipped and the text ends at the next one: after ";," comes " Table
    // busy", cut at the semicolon. The leading space stays.
    const EDatabaseError pieces(QStringLiteral(";, Table busy; try later\nagain"));
    EXPECT_EQ(TErrorQualifier::FirstMessageLine(&pieces), QStringLiteral(" Table busy"));
    // Braces are needed: with parentheses the line would declare a function instead of an object.
    const EDatabaseError empty{QString()};
    EXPECT_TRUE(TErrorQualifier::FirstMessageLine(&empty).isEmpty());
    // With nothing but separators no piece is left, so the whole text comes back instead of an
    // empty one.
    const EDatabaseError separators(QStringLiteral(";,"));
    EXPECT_EQ(TErrorQualifier::FirstMessageLine(&separators), QStringLiteral(";,"));
}

// The engine's own texts come by code; a code the engine does not know has none.
TEST_F(ErrorQualifierTest, EngineTextsByCode)
{
    const struct {
        int Code;
        const char *Text;
    } cases[] = {
        {ecKeyViolation, "Key violation."},
        {ecRecordLocked, "Record locked by another user."},
        {ecDiskFull, "Insufficient disk space."},
        {ecRequiredFieldMissing, "Field value required."},
        {6, ""},
        {0, ""},
        {0x7FFF, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TErrorQualifier::EngineErrorText(c.Code), QLatin1String(c.Text)) << c.Code;
    EXPECT_TRUE(TErrorQualifier::GetEngineErrorText6().isEmpty());
    // For these codes only the presence of a text and a length below 128 are fixed, not the
    // wording.
    for (int code :
         {int(ecSystemError), int(ecCorruptFile), int(ecGeneralSql), int(ecNotSupported)}) {
        const QString text = TErrorQualifier::EngineErrorText(code);
        EXPECT_FALSE(text.isEmpty()) << code;
        EXPECT_LT(text.size(), 128) << code;
    }
}

// ---- Real engine failures ------------------------------------------------------------------------

class EngineFailureTest : public ModelDbTest {
protected:
    // The override hides the fixture's own tear-down, so it has to call it; the qualifier goes
    // first.
    void TearDown() override
    {
        FreeErrorQualifier();
        ModelDbTest::TearDown();
    }
    /// The exception the statement raises; fails the test when it raises none.
    std::unique_ptr<EDBEngineError> Failure(const QString &sql, const QVariantList &params = {})
    {
        // Only engine errors are caught; another exception leaves the helper and fails the test by
        // itself.
        try {
            Exec(sql, params);
        } catch (const EDBEngineError &e) {
            // The caught object ends with the handler, so the caller gets a copy of its own.
            return std::make_unique<EDBEngineError>(e);
        }
        ADD_FAILURE() << "no failure: " << sql.toStdString();
        // ADD_FAILURE does not stop the test, so callers still get an object to dereference; its
        // code 0 matches none of the codes they ask about.
        return std::make_unique<EDBEngineError>(0, QStringLiteral("none"));
    }
};

TEST_P(EngineFailureTest, KeyViolationAndMissingValueByCode)
{
    TErrorQualifier *q = GetErrorQualifier();
    // Relies on the fixture's parts table already holding a row with id 1.
    auto duplicate =
        Failure(QStringLiteral("INSERT INTO parts (id, name, qty) VALUES (1, 'x', 1)"));
    EXPECT_TRUE(q->IsKeyViolation(duplicate.get()))
        << TErrorQualifier::FormatDBErrorDetails(duplicate.get()).toStdString();
    EXPECT_FALSE(q->IsRequiredFieldMissing(duplicate.get()));
    // The first entry must carry the engine's code 9729 whichever driver raised the error, since
    // the code predicates look there.
    EXPECT_TRUE(TErrorQualifier::FormatDBErrorDetails(duplicate.get())
                    .startsWith(QStringLiteral("Error class=EDBEngineError.\r\n0) Category=38; "
                                               "Code=9729;")));

    Exec(QStringLiteral("CREATE TABLE labels (id INTEGER NOT NULL PRIMARY KEY, label "
                        "VARCHAR(10) NOT NULL)"));
    // The table is new and empty, so the NULL label is the only thing that can be refused.
    auto missing = Failure(QStringLiteral("INSERT INTO labels (id, label) VALUES (1, NULL)"));
    EXPECT_TRUE(q->IsRequiredFieldMissing(missing.get()))
        << TErrorQualifier::FormatDBErrorDetails(missing.get()).toStdString();
    EXPECT_FALSE(q->IsKeyViolation(missing.get()));

    // A missing table arrives as code 10024 from the drivers tested here.
    auto noTable = Failure(QStringLiteral("SELECT * FROM nowhere"));
    EXPECT_TRUE(q->IsEngineCode10024(noTable.get()))
        << TErrorQualifier::FormatDBErrorDetails(noTable.get()).toStdString();
}

// A server's own wording is classified through the configured lists.
TEST_P(EngineFailureTest, CheckConstraintByConfiguredText)
{
    Exec(QStringLiteral("CREATE TABLE stock (id INTEGER NOT NULL PRIMARY KEY, qty INTEGER "
                        "CHECK (qty >= 0))"));
    TErrorQualifier *q = GetErrorQualifier();
    auto refused = Failure(QStringLiteral("INSERT INTO stock (id, qty) VALUES (1, -5)"));
    EXPECT_FALSE(q->IsConstraintError(refused.get())) << "no list configured yet";
    // The first text does not occur in the message, so the Yes below shows that the search goes on
    // to the second.
    q->SetList(elConstraint, {QStringLiteral("unrelated"), QStringLiteral("check constraint")});
    EXPECT_TRUE(q->IsConstraintError(refused.get())) << refused->Message().toStdString();
    // The stock table was empty, so id 1 is no duplicate and only the check on qty can fail.
    EXPECT_FALSE(q->IsKeyViolation(refused.get()));
}

// TEST_P bodies run only for an instantiated suite; without this line neither of the two tests
// would be executed.
LV_MODEL_DB_DRIVERS(EngineFailureTest);

} // namespace
