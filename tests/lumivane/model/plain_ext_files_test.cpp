// A bus with persistent fields goes into its file and comes back with every field and every
// extension on its own field, whatever the columns hold: bytes (a plain extension), large
// integers and wide strings (field classes of the engine's own).

#include "node_record_fixture.h"

#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"

#include <QTemporaryDir>

namespace {

struct ColumnCase {
    const char *Column;     // as the table names it (lower case)
    const char *FieldClass; // the persistent field the node makes for it
    const char *ExtClass;   // and its extension
};

class PlainExtFilesTest : public NodeRecordTest {
protected:
    /// "tokens": an id and, per driver, the columns of Columns() (one row).
    void CreateTokens()
    {
        if (IsFirebird()) {
            Exec(QStringLiteral("CREATE TABLE tokens (id INTEGER NOT NULL PRIMARY KEY, "
                                "code CHAR(4) CHARACTER SET OCTETS, "
                                "tag VARCHAR(6) CHARACTER SET OCTETS, name VARCHAR(20), "
                                "big BIGINT)"));
            Exec(QStringLiteral("INSERT INTO tokens (id, code, tag, name, big) "
                                "VALUES (1, x'01020304', x'0A0B', 'first', 5000000000)"));
        } else {
            Exec(QStringLiteral("CREATE TABLE tokens (id INTEGER NOT NULL PRIMARY KEY, "
                                "big BIGINT, wide NVARCHAR(20), name VARCHAR(20))"));
            Exec(QStringLiteral("INSERT INTO tokens (id, big, wide, name) "
                                "VALUES (1, 5000000000, 'breit', 'first')"));
        }
    }
    std::vector<ColumnCase> Columns() const
    {
        if (IsFirebird())
            return {{"code", "TBytesField", "TPlainExt"},
                    {"tag", "TVarBytesField", "TPlainExt"},
                    {"name", "TStringField", "TStrExt"},
                    {"big", "TLargeintField", "TNumExt"}};
        return {{"big", "TLargeintField", "TNumExt"},
                {"wide", "TWideStringField", "TStrExt"},
                {"name", "TStringField", "TStrExt"}};
    }
    static QString Hint(const ColumnCase &c) { return QStringLiteral("hint of ") + c.Column; }
    static QString Label(const ColumnCase &c) { return QStringLiteral("Label ") + c.Column; }
    QString FilePath(const char *form) const
    {
        return m_dir.filePath(QStringLiteral("tokens") + QString::fromLatin1(form));
    }

    QTemporaryDir m_dir;
};

} // namespace

// Every extension and field comes back with its settings, bound to its own field, and the load
// reports nothing; in the binary and in the text form.
TEST_P(PlainExtFilesTest, PersistentFieldsAndTheirExtensionsComeBack)
{
    CreateTokens();
    TDataNode *node = AddTable(QStringLiteral("Tokens"), QStringLiteral("tokens"));
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    ASSERT_TRUE(node->MakeFieldsPersistent());
    for (const ColumnCase &c : Columns()) {
        TFieldExt *ext = node->FindFieldExtByName(QString::fromLatin1(c.Column));
        ASSERT_NE(ext, nullptr) << c.Column;
        ASSERT_EQ(ext->Field()->ClassName(), QString::fromLatin1(c.FieldClass)) << c.Column;
        ASSERT_EQ(ext->ClassName(), QString::fromLatin1(c.ExtClass)) << c.Column;
        ext->SetHint(Hint(c));
        ext->Field()->SetDisplayLabel(Label(c));
        auto *plain = dynamic_cast<TPlainExt *>(ext);
        ASSERT_NE(plain, nullptr);
        plain->SetUnique(QLatin1String(c.Column) == QLatin1String(Columns().front().Column));
        plain->Editor()->SetPrefix(QStringLiteral("P-") + c.Column);
    }

    for (const char *form : {".zqm", ".zqx"}) {
        SCOPED_TRACE(form);
        WriteComponentFile(FilePath(form), Bus(), QString());
        TDatabus reader(nullptr);
        m_prompts->Records.clear();
        ASSERT_TRUE(reader.LoadFromFile(FilePath(form)));
        EXPECT_TRUE(m_prompts->Records.empty()) << "no read error was asked about";
        EXPECT_TRUE(reader.LastErrorText().isEmpty()) << qPrintable(reader.LastErrorText());
        auto *copy = dynamic_cast<TDataNode *>(reader.FindNodeByName(QStringLiteral("Tokens")));
        ASSERT_NE(copy, nullptr);
        ASSERT_FALSE(copy->UsesDefaultFields());
        copy->Open();
        ASSERT_TRUE(copy->IsOpen());
        ASSERT_EQ(copy->FieldExts().size(), node->FieldExts().size());
        for (const ColumnCase &c : Columns()) {
            SCOPED_TRACE(c.Column);
            TField *field = copy->DataSet()->FindField(QString::fromLatin1(c.Column));
            ASSERT_NE(field, nullptr);
            EXPECT_EQ(field->ClassName(), QString::fromLatin1(c.FieldClass));
            EXPECT_EQ(field->DisplayLabel(), Label(c));
            TFieldExt *ext = copy->FindFieldExt(field);
            ASSERT_NE(ext, nullptr);
            EXPECT_EQ(ext->ClassName(), QString::fromLatin1(c.ExtClass));
            EXPECT_EQ(ext->Hint(), Hint(c)) << "the extension sits on its own field";
            auto *plain = dynamic_cast<TPlainExt *>(ext);
            ASSERT_NE(plain, nullptr);
            EXPECT_EQ(plain->Unique(),
                      QLatin1String(c.Column) == QLatin1String(Columns().front().Column));
            EXPECT_EQ(plain->Editor()->Prefix(), QStringLiteral("P-") + c.Column);
        }
        // The row reads as it was written.
        TDataSet *ds = copy->DataSet();
        EXPECT_EQ(ds->FieldByName(QStringLiteral("big"))->AsString(), QStringLiteral("5000000000"));
        if (IsFirebird())
            EXPECT_EQ(ds->FieldByName(QStringLiteral("code"))->Value().toByteArray(),
                      QByteArray::fromHex("01020304"));
        else
            EXPECT_EQ(ds->FieldByName(QStringLiteral("wide"))->AsString(), QStringLiteral("breit"));
    }
}

LV_MODEL_DB_DRIVERS(PlainExtFilesTest);
