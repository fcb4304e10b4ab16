// Client tables of a bus: the file behind the URL is found through the bus folder, changes go
// back into that file when the table closes, ".zqc" files carry the table with its rows, and a
// bus stream never carries the rows.

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Sweden comes before Norway, which is not sorted order, so the tests can tell that the file's
// order is kept. The same bytes serve for the comparison with an untouched file, so a change here
// needs no second place.
const char kPacket[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                       "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS>"
                       "<FIELD attrname=\"Code\" fieldtype=\"string\" WIDTH=\"2\"/>"
                       "<FIELD attrname=\"Name\" fieldtype=\"string\" WIDTH=\"40\"/>"
                       "</FIELDS><PARAMS/></METADATA><ROWDATA>"
                       "<ROW Code=\"SE\" Name=\"Sweden\"/><ROW Code=\"NO\" Name=\"Norway\"/>"
                       "</ROWDATA></DATAPACKET>\n";

// Each test starts from a fresh folder with its own copy of the data file. Members are destroyed
// in reverse order, so the bus goes before the temporary folder that its tables write to.
class ClientTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts = TPrompterDouble::Install();
        // Comes before any bus is made, because the tests create the table by its class name and
        // read a bus back from text.
        RegisterBusClasses();
        QDir().mkpath(Path("data"));
        QFile f(Path("data/countries.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The text is flushed and the file closed when f goes out of scope, before the test body
        // opens it.
        f.write(kPacket);
    }
    void TearDown() override { TPrompterDouble::Uninstall(); }

    QString Path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    /// A bus kept in data/demo.zqx with one node over a client table of that URL.
    TDataNode *MakeBus(const QString &url)
    {
        // The new bus is created first and then replaces the old one, which is deleted with its
        // nodes. Pointers from an earlier MakeBus() call must not be used after this, and a test
        // that wants its changes saved closes its node beforehand.
        bus.reset(TDatabus::CreateNamed(nullptr));
        // This path gives $DocPath$ its meaning: the folder data, where the countries file lies.
        // The bus file itself need not exist.
        bus->URL()->SetFullPath(Path("data/demo.zqx"));
        auto *node = new TDataNode(bus.get());
        node->SetName(QStringLiteral("Countries"));
        node->NewGUID();
        node->SetMasterNode(bus->RootFolder());
        node->CreateDataSetOfClass(QStringLiteral("TClientTable"));
        // The cast relies on the class name given just above; the two have to change together.
        static_cast<TClientTable *>(node->DataSet())->SetURL(url);
        return node;
    }

    // One line for each recorded prompt, used to explain a failed assertion.
    std::string Messages() const
    {
        std::string text;
        for (const auto &record : prompts->Records)
            text += (record.Text + QLatin1Char(' ') + record.Detail).toStdString() + "\n";
        return text;
    }

    // Lists in record order and leaves the table past its end, so a test moves again before it
    // edits.
    static QStringList Names(TDataSet *ds)
    {
        QStringList names;
        for (ds->First(); !ds->Eof(); ds->Next()) names << ds->FieldByName("Name")->AsString();
        return names;
    }

    QTemporaryDir dir;
    TPrompterDouble *prompts = nullptr;
    std::unique_ptr<TDatabus> bus;
};

TEST_F(ClientTableTest, UrlIsFoundThroughTheBusFolder)
{
    TDataNode *node = MakeBus(QStringLiteral("$DocPath$/countries.xml"));
    auto *table = static_cast<TClientTable *>(node->DataSet());
    // Asked before the node is opened: finding the file needs the bus path and the URL, not an
    // open table.
    EXPECT_EQ(table->ResolveFileName(), Path("data/countries.xml"));
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    EXPECT_EQ(Names(table), (QStringList{"Sweden", "Norway"}));
}

TEST_F(ClientTableTest, ChangesAreWrittenBackWhenTheTableCloses)
{
    TDataNode *node = MakeBus(QStringLiteral("$DocPath$/countries.xml"));
    TDataSet *table = node->DataSet();
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    table->First();
    table->Edit();
    table->FieldByName("Name")->SetAsString(QStringLiteral("Konungariket Sverige"));
    table->Post();
    // Both changes are posted before the node closes: one replaces a value in place, the other
    // adds a record after the last.
    table->Append();
    table->FieldByName("Code")->SetAsString(QStringLiteral("FI"));
    table->FieldByName("Name")->SetAsString(QStringLiteral("Finland"));
    table->Post();
    node->Close();

    // Another bus over the same file sees the changes.
    TDataNode *again = MakeBus(QStringLiteral("$DocPath$/countries.xml"));
    again->Open();
    ASSERT_TRUE(again->IsOpen());
    EXPECT_EQ(Names(again->DataSet()), (QStringList{"Konungariket Sverige", "Norway", "Finland"}));
}

TEST_F(ClientTableTest, UnchangedTableLeavesItsFileAlone)
{
    TDataNode *node = MakeBus(QStringLiteral("$DocPath$/countries.xml"));
    node->Open();
    node->Close();
    QFile f(Path("data/countries.xml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte, so even a rewrite with the same records but different formatting
    // would show.
    EXPECT_EQ(f.readAll(), QByteArray(kPacket));
}

TEST_F(ClientTableTest, ZqcFileCarriesTheTableWithItsRows)
{
    TDataNode *node = MakeBus(QStringLiteral("$DocPath$/countries.xml"));
    node->Open();
    auto *table = static_cast<TClientTable *>(node->DataSet());
    // Saved while the table is open, since its rows go into the file along with its properties.
    table->SaveOwnFile(Path("data/countries.zqc"));
    node->Close();

    TDataNode *zqc = MakeBus(QStringLiteral("$DocPath$/countries.zqc"));
    zqc->Open();
    ASSERT_TRUE(zqc->IsOpen()) << Messages();
    // The ".zqc" file is not taken as the table's own data file: the name stays empty although the
    // rows are there.
    EXPECT_TRUE(static_cast<TClientTable *>(zqc->DataSet())->FileName().isEmpty());
    EXPECT_EQ(Names(zqc->DataSet()), (QStringList{"Sweden", "Norway"}));

    // An edit goes back into the ".zqc" file.
    zqc->DataSet()->Last();
    zqc->DataSet()->Delete();
    zqc->Close();
    TDataNode *third = MakeBus(QStringLiteral("$DocPath$/countries.zqc"));
    third->Open();
    EXPECT_EQ(Names(third->DataSet()), (QStringList{"Sweden"}));
}

TEST_F(ClientTableTest, BusStreamCarriesTheUrlButNoRows)
{
    TDataNode *node = MakeBus(QStringLiteral("$DocPath$/countries.xml"));
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    TStringList lines;
    // Written while the node is open and its rows are loaded, so the checks below show that an
    // open table keeps both its data and its open state out of the stream.
    ComponentToTextLines(bus.get(), lines);
    const QString text = lines.Text();
    EXPECT_TRUE(text.contains(QStringLiteral("URL = '$DocPath$/countries.xml'")));
    EXPECT_FALSE(text.contains(QStringLiteral("Data = {")));
    // This searches the whole text of the bus, so a name or property containing "Active" anywhere
    // in it would fail the test too.
    EXPECT_FALSE(text.contains(QStringLiteral("Active")));

    // The bus read back finds the same file.
    std::unique_ptr<TDatabus> copy(TDatabus::CreateNamed(nullptr));
    // Empties the new bus first, so that what it holds afterwards comes from the stream.
    copy->ClearContents();
    ReadComponentFromLines(lines, copy.get());
    // The copy needs its own path before a node opens, since $DocPath$ in the URL is resolved
    // through it.
    copy->URL()->SetFullPath(Path("data/demo.zqx"));
    TDataNode *countries = copy->FindDataNodeByName(QStringLiteral("Countries"));
    ASSERT_NE(countries, nullptr);
    countries->Open();
    ASSERT_TRUE(countries->IsOpen());
    // The text carried no rows, so these two were loaded from the countries file.
    EXPECT_EQ(countries->DataSet()->RecordCount(), 2);
}

TEST_F(ClientTableTest, MissingFileIsReportedAndTheNodeStaysClosed)
{
    TDataNode *node = MakeBus(QStringLiteral("$DocPath$/nowhere.xml"));
    // Open() does not throw when the file is missing; the caller learns of it by asking IsOpen().
    node->Open();
    EXPECT_FALSE(node->IsOpen());
}

} // namespace
