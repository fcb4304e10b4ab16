// Field extensions of a bus read from a file keep their own fields: a field or an extension the
// load skips (its class is unknown here) or a column dropped from the table since the bus was
// saved moves no extension, and no extension's settings, onto another field. A bus over a real
// SQLite table.

#include "node_record_fixture.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/rtl/streams.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

class FieldExtBindingTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        ASSERT_TRUE(m_dir.isValid());
        const DriverCase &c = GetParam();
        Exec(QStringLiteral("CREATE TABLE stuff (id %1 NOT NULL PRIMARY KEY, label %2, "
                            "data %3, stamp %4, qty %1)")
                 .arg(QLatin1String(c.IntType), QLatin1String(c.TextType),
                      QLatin1String(c.BlobType), QLatin1String(c.DateTimeType)));
        Exec(QStringLiteral("INSERT INTO stuff (id, label, qty) VALUES (1, 'one', 7)"));
    }

    QString Path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    /// A node over "stuff" with persistent fields whose extensions each carry their field's
    /// name as their hint.
    TDataNode *StuffNode()
    {
        TDataNode *node = AddTable(QStringLiteral("Stuff"), QStringLiteral("stuff"));
        node->Open();
        EXPECT_TRUE(node->IsOpen());
        EXPECT_TRUE(node->MakeFieldsPersistent());
        EXPECT_EQ(node->DataSet()->FieldCount(), 5);
        for (TField *field : node->DataSet()->Fields()) {
            TFieldExt *ext = node->FindFieldExt(field);
            EXPECT_NE(ext, nullptr) << field->FieldName().toStdString();
            if (ext) ext->SetHint(field->FieldName().toLower());
        }
        node->Close();
        return node;
    }

    /// The text form of the bus.
    static QString BusText(TDatabus *bus)
    {
        TMemoryStream binary;
        WriteComponentToStream(&binary, bus);
        return BinaryToText(binary.Bytes());
    }

    /// Writes the text form as a bus file (the resource form a bus file may hold).
    static void WriteBusText(const QString &path, const QString &text)
    {
        const QByteArray bytes = text.toLatin1();
        TMemoryStream textStream;
        textStream.Write(bytes.constData(), bytes.size());
        textStream.SetPosition(0);
        TMemoryStream resource;
        ObjectTextToResource(&textStream, &resource);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(resource.Bytes());
    }

    /// "field=hint" of every extension bound to a field, in field order, and "?=hint" for an
    /// extension without a field.
    static std::string Bindings(TDataNode *node)
    {
        QStringList pairs;
        for (TField *field : node->DataSet()->Fields()) {
            TFieldExt *ext = node->FindFieldExt(field);
            pairs << field->FieldName().toLower() + QLatin1Char('=') +
                         (ext ? ext->Hint() : QStringLiteral("<none>"));
        }
        for (TFieldExt *ext : node->FieldExts())
            if (!ext->Field()) pairs << QStringLiteral("?=") + ext->Hint();
        return pairs.join(QLatin1Char(',')).toStdString();
    }

    static TDataNode *StuffOf(TDatabus *bus)
    {
        return dynamic_cast<TDataNode *>(bus->FindNodeByName(QStringLiteral("Stuff")));
    }

    QTemporaryDir m_dir;
};

/// The component name of the field or extension of the named field.
QString ComponentOf(TDataNode *node, const QString &fieldName, bool extension)
{
    TField *field = node->DataSet()->FindField(fieldName);
    if (!field) return QString();
    if (!extension) return field->Name();
    TFieldExt *ext = node->FindFieldExt(field);
    return ext ? ext->Name() : QString();
}

} // namespace

// A field or an extension whose class this program does not know is skipped when the user lets
// the load go on; every other extension stays on its own field, with its own kind, and a save
// and a second read keep that.
TEST_P(FieldExtBindingTest, ASkippedComponentMovesNoExtension)
{
    struct Case {
        const char *Field;
        bool Extension; // the field's extension is skipped, not the field
        const char *Read;
        bool Opens; // the table's order is by id: without that field the node cannot open
    };
    const Case cases[] = {
        {"data", false, "id=id,label=label,stamp=stamp,qty=qty,?=data", true},
        {"id", false, "label=label,data=data,stamp=stamp,qty=qty,?=id", false},
        {"qty", false, "id=id,label=label,data=data,stamp=stamp,?=qty", true},
        // Right after the last field: an unknown class there is an extension, as there would
        // be one field too many otherwise.
        {"id", true, "id=<none>,label=label,data=data,stamp=stamp,qty=qty", true},
        {"label", true, "id=id,label=<none>,data=data,stamp=stamp,qty=qty", true},
        {"stamp", true, "id=id,label=label,data=data,stamp=<none>,qty=qty", true},
    };
    TDataNode *node = StuffNode();
    ASSERT_EQ(Bindings(node), "id=id,label=label,data=data,stamp=stamp,qty=qty");
    const QString text = BusText(Bus());
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.Field) + (c.Extension ? " extension" : " field"));
        const QString name = ComponentOf(node, QLatin1String(c.Field), c.Extension);
        ASSERT_FALSE(name.isEmpty());
        TComponent *broken = node->FindComponent(name);
        ASSERT_NE(broken, nullptr);
        const QString header = QStringLiteral("object %1: %2").arg(name, broken->ClassName());
        ASSERT_EQ(text.count(header), 1) << header.toStdString();
        QString changed = text;
        changed.replace(header, QStringLiteral("object %1: TLostKind").arg(name));
        const QString path = Path(QStringLiteral("stuff.zqm"));
        WriteBusText(path, changed);

        m_prompts->Records.clear();
        m_prompts->Answers.push_back({kPromptYes, -1, true}); // go on, and do not ask again
        TDatabus read(nullptr);
        ASSERT_TRUE(read.LoadFromFile(path));
        EXPECT_FALSE(m_prompts->Records.empty()) << "the load asked about the unknown class";
        TDataNode *stuff = StuffOf(&read);
        ASSERT_NE(stuff, nullptr);
        EXPECT_EQ(Bindings(stuff), c.Read);
        // The kind of each bound extension is the one its field asks for.
        for (TField *field : stuff->DataSet()->Fields()) {
            TFieldExt *ext = stuff->FindFieldExt(field);
            if (!ext) continue;
            bool manual = false;
            EXPECT_EQ(ext->ClassType(), ChooseFieldExtClass(field, false, manual))
                << field->FieldName().toStdString();
        }

        // Opened (a field without an extension gets a new one), saved and read again: the
        // bindings hold.
        if (c.Opens) {
            stuff->Open();
            EXPECT_TRUE(stuff->IsOpen());
            for (TField *field : stuff->DataSet()->Fields())
                EXPECT_NE(stuff->FindFieldExt(field), nullptr) << field->FieldName().toStdString();
            stuff->Close();
        }
        const std::string opened = Bindings(stuff);
        const QString saved = Path(QStringLiteral("saved.zqm"));
        WriteComponentFile(saved, &read, QString());
        TDatabus again(nullptr);
        ASSERT_TRUE(again.LoadFromFile(saved));
        TDataNode *second = StuffOf(&again);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(Bindings(second), opened);
        for (TField *field : second->DataSet()->Fields()) {
            TFieldExt *ext = second->FindFieldExt(field);
            if (ext && !ext->Hint().isEmpty()) EXPECT_EQ(ext->Hint(), field->FieldName().toLower());
        }
    }
}

// A bus read without any skip binds as it always did, and a column dropped from the table
// since the bus was saved takes only its own field and extension with it.
TEST_P(FieldExtBindingTest, ADroppedColumnTakesOnlyItsOwnExtension)
{
    StuffNode();
    const QString path = Path(QStringLiteral("stuff.zqm"));
    WriteComponentFile(path, Bus(), QString());
    {
        TDatabus read(nullptr);
        ASSERT_TRUE(read.LoadFromFile(path));
        TDataNode *stuff = StuffOf(&read);
        ASSERT_NE(stuff, nullptr);
        EXPECT_EQ(Bindings(stuff), "id=id,label=label,data=data,stamp=stamp,qty=qty");
    }
    Exec(QStringLiteral("ALTER TABLE stuff DROP COLUMN data"));
    TDatabus read(nullptr);
    ASSERT_TRUE(read.LoadFromFile(path));
    TDataNode *stuff = StuffOf(&read);
    ASSERT_NE(stuff, nullptr);
    EXPECT_TRUE(stuff->SyncPersistentFields());
    EXPECT_EQ(Bindings(stuff), "id=id,label=label,stamp=stamp,qty=qty");
    if (!stuff->IsOpen()) stuff->Open();
    EXPECT_TRUE(stuff->IsOpen());
    EXPECT_EQ(stuff->DataSet()->FieldByName(QStringLiteral("label"))->AsString(),
              QStringLiteral("one"));
}

INSTANTIATE_TEST_SUITE_P(Drivers, FieldExtBindingTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });
