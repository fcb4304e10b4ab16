// Buses kept where a plain file is not: in a BLOB field of a record of another bus's table (read
// and written through a blob link), and buses built from an Access file.

#include "model_engine.h"
#include "tests/platform/engine/odbc_test_env.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/odbc_sources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

const char kStorePacket[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                            "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                            "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"40\"/>"
                            "<FIELD attrname=\"Data\" fieldtype=\"bin.hex\" SUBTYPE=\"Binary\"/>"
                            "</FIELDS><PARAMS/></METADATA><ROWDATA>"
                            "<ROW Name=\"Unrelated\"/>"
                            "</ROWDATA></DATAPACKET>\n";

class BlobLinkBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RestartModelEngine();
        RegisterBusClasses();
        m_prompts = TPrompterDouble::Install();
        TerminateProgramService = [](TDatabus *) {};
        QFile packet(Path("store.xml"));
        ASSERT_TRUE(packet.open(QIODevice::WriteOnly));
        packet.write(kStorePacket);
        packet.close();
        // The store: a bus whose first data node is a client table over store.xml.
        std::unique_ptr<TDatabus> store(TDatabus::CreateNamed(nullptr));
        store->URL()->SetFullPath(Path("store.zqm"));
        auto *node = new TDataNode(store.get());
        node->SetName(QStringLiteral("Store"));
        node->NewGUID();
        node->SetMasterNode(store->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TClientTable"));
        static_cast<TClientTable *>(node->DataSet())->SetURL(QStringLiteral("$DocPath$/store.xml"));
        WriteComponentFile(Path("store.zqm"), store.get(), QString());
    }
    void TearDown() override
    {
        TerminateProgramService = nullptr;
        TPrompterDouble::Uninstall();
        ShutdownEngine();
    }

    QString Path(const char *name) const { return m_dir.filePath(QString::fromLatin1(name)); }
    QString Link(const char *record, const char *extra = "|BlobField=Data") const
    {
        return QStringLiteral("blob://Path=") + Path("store.zqm") + QLatin1Char('/') +
               QString::fromLatin1(record) + QString::fromLatin1(extra);
    }
    /// A bus with one folder labelled label.
    static std::unique_ptr<TDatabus> FolderBus(const QString &label)
    {
        std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
        auto *folder = new TFolder(bus.get());
        folder->SetName(QStringLiteral("Things"));
        folder->NewGUID();
        folder->SetMasterNode(bus->RootFolder());
        folder->SetDisplayLabel(label);
        return bus;
    }
    /// The names of the store's records, and the size of each one's Data.
    QStringList StoreRows()
    {
        std::unique_ptr<TDatabus> store(TDatabus::CreateFromFile(nullptr, true, Path("store.zqm")));
        TDataNode *node = store->GetFirstDataNode();
        node->Open();
        TDataSet *ds = node->DataSet();
        QStringList rows;
        for (ds->First(); !ds->Eof(); ds->Next())
            rows << ds->FieldByName(QStringLiteral("Name"))->AsString() +
                        (ds->FieldByName(QStringLiteral("Data"))->IsNull() ? QString()
                                                                           : QStringLiteral("+"));
        node->Close();
        return rows;
    }

    QTemporaryDir m_dir;
    TPrompterDouble *m_prompts = nullptr;
};

} // namespace

// A bus written to a link lands in the named record (made when missing, updated afterwards) and
// reads back from there as a bus from outside the user's files.
TEST_F(BlobLinkBusTest, ABusIsWrittenToAndReadFromItsRecord)
{
    std::unique_ptr<TDatabus> bus = FolderBus(QStringLiteral("First words"));
    ASSERT_TRUE(bus->URL()->SaveTo(Link("Memo")))
        << (m_prompts->Records.empty() ? std::string()
                                       : m_prompts->Records[0].Detail.toStdString());
    EXPECT_EQ(StoreRows(), (QStringList{QStringLiteral("Unrelated"), QStringLiteral("Memo+")}));

    // The record is found again in any case, and rewritten in place.
    bus->RootFolder()->Children().first()->SetDisplayLabel(QStringLiteral("Second words"));
    ASSERT_TRUE(bus->URL()->SaveTo(Link("MEMO")));
    EXPECT_EQ(StoreRows(), (QStringList{QStringLiteral("Unrelated"), QStringLiteral("Memo+")}));

    TDatabus reader(nullptr);
    ASSERT_TRUE(reader.LoadFromFile(Link("memo")));
    EXPECT_TRUE(m_prompts->Records.empty());
    TProtoNode *folder = reader.FindNodeByName(QStringLiteral("Things"));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->DisplayLabel(), QStringLiteral("Second words"));
    EXPECT_EQ(reader.GetGUID(), bus->GetGUID());
    EXPECT_TRUE(reader.URL()->IsFromOutside());
    EXPECT_EQ(reader.URL()->GetLocationKind(), lkBlob);
}

// The fields a link names are the ones used: NameField picks the column records are found by.
TEST_F(BlobLinkBusTest, LinkFieldsChooseTheColumns)
{
    std::unique_ptr<TDatabus> bus = FolderBus(QStringLiteral("By name"));
    ASSERT_TRUE(bus->URL()->SaveTo(Link("Keyed", "|NameField=Name|BlobField=Data")));
    TDatabus reader(nullptr);
    ASSERT_TRUE(reader.LoadFromFile(Link("keyed", "|BlobField=Data|NameField=Name")));
    EXPECT_NE(reader.FindNodeByName(QStringLiteral("Things")), nullptr);

    // A link whose BLOB field the table does not have cannot be written; the failure is shown
    // and the store keeps its rows.
    m_prompts->Records.clear();
    EXPECT_FALSE(bus->URL()->SaveTo(Link("Other", "|BlobField=Picture")));
    ASSERT_EQ(m_prompts->Numbers(), std::vector<int>{50062});
    EXPECT_EQ(StoreRows(), (QStringList{QStringLiteral("Unrelated"), QStringLiteral("Keyed+")}));
}

// A record that is not there, or one whose field is empty, leaves the bus empty; an invalid link
// fails the load with its reason and leaves the bus empty too.
TEST_F(BlobLinkBusTest, MissingRecordsAndInvalidLinksGiveAnEmptyBus)
{
    for (const QString &link :
         {Link("Nobody"), Link("Unrelated"),
          QStringLiteral("blob://Path=store.zqm/Rec|BlobField=Data") /* two pieces */}) {
        SCOPED_TRACE(link.toStdString());
        TDatabus reader(nullptr);
        const bool read = reader.LoadFromFile(link);
        EXPECT_EQ(read, !link.startsWith(QLatin1String("blob://Path=store")));
        EXPECT_TRUE(reader.IsEmpty());
        EXPECT_EQ(reader.FindNodeByName(QStringLiteral("Things")), nullptr);
    }
}

// ---- Access files -----------------------------------------------------------------------------

class AccessBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RestartModelEngine();
        RegisterBusClasses();
        m_prompts = TPrompterDouble::Install();
        m_file = m_env.Folder() + QStringLiteral("/Staff Records.mdb");
        ASSERT_TRUE(QFile::copy(QStringLiteral(LV_TEST_DATA_DIR "/odbc/staff.mdb"), m_file));
    }
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        ShutdownEngine();
        FreeAutoOdbc();
    }

    OdbcTestEnvironment m_env;
    TPrompterDouble *m_prompts = nullptr;
    QString m_file;
};

// An Access file opens as a bus of its tables, over a data source made for it and removed when
// the program's data sources go.
TEST_F(AccessBusTest, AnAccessFileBecomesABusOfItsTables)
{
    TDatabus bus(nullptr);
    ASSERT_TRUE(bus.LoadFromFile(m_file))
        << (m_prompts->Records.empty() ? std::string()
                                       : m_prompts->Records[0].Detail.toStdString());
    const QString source = TAutoOdbc::DataSourceNameOf(m_file);
    EXPECT_TRUE(m_env.UserSources().contains(source));
    QStringList tables;
    TDataNode *staff = nullptr;
    for (TProtoNode *node : bus.Nodes()) {
        auto *table =
            node->AsDataNode() ? dynamic_cast<TMyTable *>(node->AsDataNode()->DataSet()) : nullptr;
        if (!table) continue;
        EXPECT_EQ(table->DatabaseName(), source);
        tables << table->TableName();
        if (table->TableName() == QLatin1String("Staff")) staff = node->AsDataNode();
    }
    tables.sort(Qt::CaseInsensitive);
    EXPECT_EQ(tables, (QStringList{QStringLiteral("Depts"), QStringLiteral("Staff")}));
    ASSERT_NE(staff, nullptr);
    staff->Open();
    ASSERT_TRUE(staff->IsOpen());
    EXPECT_GT(staff->DataSet()->RecordCount(), 0);
    staff->Close();

    FreeAutoOdbc();
    EXPECT_FALSE(m_env.UserSources().contains(source));
}
