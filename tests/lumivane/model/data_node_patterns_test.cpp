// Record defaults, the pattern book (sample records in a client data file named after the
// table's structure) and test records of data nodes over real tables.

#include "node_record_fixture.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/rights.h"
#include "platform/rtl/strings.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/node_style.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

class NodePatternsTest : public NodeRecordTest {
protected:
    void SetUp() override
    {
        NodeRecordTest::SetUp();
        TFolderEnvironment env = FolderEnvironment();
        env.UserDataBase = m_dir.path() + QStringLiteral("/appdata");
        env.DocumentsBase = m_dir.path() + QStringLiteral("/docs");
        SetFolderEnvironment(env);
        IntegrationServices().StartTestDataGenerator = nullptr;
    }
    void TearDown() override
    {
        IntegrationServices().StartTestDataGenerator = nullptr;
        RestoreFolderEnvironment();
        NodeRecordTest::TearDown();
    }
    TDataNode *OpenTable(const QString &name, const QString &table)
    {
        TDataNode *node = AddTable(name, table);
        node->Open();
        EXPECT_TRUE(node->IsOpen());
        node->DataSet()->First();
        return node;
    }
    /// The rows of a pattern file as "name:qty".
    static QStringList Samples(const QString &fileName)
    {
        TClientTable table;
        table.LoadFromFile(fileName);
        QStringList rows;
        for (table.First(); !table.Eof(); table.Next())
            rows << QStringLiteral("%1:%2").arg(
                table.FieldByName(QStringLiteral("name"))->AsString(),
                table.FieldByName(QStringLiteral("qty"))->AsString());
        return rows;
    }
    QString XmlOf(TDataNode *node)
    {
        return node->GetPatternFileName(QStringLiteral("p_"), QStringLiteral(".xml"));
    }
    QTemporaryDir m_dir;
};

// The signature is the CRC-32 of "%d[%d]" of each definition's type ordinal and size; the
// pattern files are named after it and the table path, so two tables of one structure get two
// books.
TEST_P(NodePatternsTest, SignatureAndPatternNames)
{
    Exec(QStringLiteral("CREATE TABLE stock (id %1 NOT NULL PRIMARY KEY, name %2, qty %1)")
             .arg(QLatin1String(GetParam().IntType), QLatin1String(GetParam().TextType)));
    TDataNode *parts = OpenTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    TDataNode *stock = OpenTable(QStringLiteral("Stock"), QStringLiteral("stock"));
    QString text;
    const TFieldDefs &defs = parts->DataSet()->FieldDefs();
    ASSERT_EQ(defs.Count(), 3);
    for (int i = 0; i < defs.Count(); ++i)
        text += QStringLiteral("%1[%2]").arg(int(defs[i].DataType)).arg(defs[i].Size);
    EXPECT_TRUE(text.startsWith(QStringLiteral("%1[0]").arg(int(defs[0].DataType))));
    EXPECT_EQ(parts->GetStructureSignature(), StrCRC32Hex(text));
    EXPECT_EQ(stock->GetStructureSignature(), parts->GetStructureSignature());

    const QString base = parts->GetPatternBaseName();
    EXPECT_EQ(QFileInfo(base).fileName(),
              QStringLiteral("p_") +
                  StrCRC32Hex(parts->GetStructureSignature() + parts->GetTablePath()));
    EXPECT_EQ(QFileInfo(base).path(), GetDraftsFolder());
    EXPECT_TRUE(QFileInfo(GetDraftsFolder()).isDir()) << "the drafts folder is made";
    EXPECT_NE(stock->GetPatternBaseName(), base);
    EXPECT_EQ(XmlOf(parts), base + QStringLiteral(".xml"));

    // A restructured table starts a new book.
    parts->Close();
    Exec(QStringLiteral("ALTER TABLE parts ADD note %1").arg(QLatin1String(GetParam().TextType)));
    parts->Open();
    EXPECT_NE(parts->GetPatternBaseName(), base);
}

// Setting the defaults twice on one record writes its sample once; three marked rows write
// three samples, fewer when some are there already.
TEST_P(NodePatternsTest, DefaultsWriteSamplesOnce)
{
    TDataNode *parts = OpenTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    ASSERT_TRUE(parts->AnyFieldAcceptsDefault());
    ASSERT_TRUE(parts->CanWritePatterns());
    EXPECT_FALSE(parts->HasRecordDefaults());
    EXPECT_FALSE(parts->HasPatternFile());
    parts->SetRecordDefaults();
    parts->SetRecordDefaults();
    EXPECT_TRUE(parts->HasRecordDefaults());
    auto *name = static_cast<TPlainExt *>(parts->FindFieldExtByName(QStringLiteral("name")));
    EXPECT_EQ(name->Editor()->DefaultValue().AsString(), QStringLiteral("bolt"));
    ASSERT_TRUE(parts->HasPatternFile());
    EXPECT_EQ(Samples(XmlOf(parts)), (QStringList{"bolt:10"}));

    // Marked rows: nut, axle and bolt again (bolt is there already).
    TDataSet *ds = parts->DataSet();
    ds->First();
    parts->MarkCurrent(true);
    ds->Next();
    parts->MarkCurrent(true);
    ds->Next();
    parts->MarkCurrent(true);
    ASSERT_EQ(parts->SelectedCount(), 3);
    parts->SetRecordDefaults();
    EXPECT_EQ(Samples(XmlOf(parts)), (QStringList{"bolt:10", "nut:20", "axle:30"}));
    ds->Next();
    parts->MarkCurrent(true);
    parts->SetRecordDefaults();
    EXPECT_EQ(Samples(XmlOf(parts)).size(), 4);

    parts->ClearRecordDefaults();
    EXPECT_FALSE(parts->HasRecordDefaults());
    parts->DeletePatternFiles();
    EXPECT_FALSE(QFileInfo::exists(XmlOf(parts)));
    EXPECT_FALSE(parts->HasPatternFile());
}

// A record form from elsewhere (a handbook with a URL) writes no samples, but the defaults are
// still taken; a fixed default stays when the defaults are cleared.
TEST_P(NodePatternsTest, HandbookWithUrlWritesNoSamples)
{
    TDataNode *parts = OpenTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    auto *handbook = new THandbook(Bus());
    handbook->SetName(QStringLiteral("Book"));
    EXPECT_TRUE(handbook->IsLocal());
    parts->SetDataTask(dteOnEdit, handbook);
    EXPECT_TRUE(parts->CanWritePatterns()) << "a handbook without URL builds its form here";
    handbook->SetURL(m_dir.path() + QStringLiteral("/form.zqm"));
    EXPECT_FALSE(handbook->IsLocal());
    EXPECT_FALSE(parts->CanWritePatterns());
    parts->SetRecordDefaults();
    EXPECT_TRUE(parts->HasRecordDefaults());
    EXPECT_FALSE(QFileInfo::exists(XmlOf(parts)));
    // The insert task decides before the edit task.
    parts->SetDataTask(dteOnInsert, AddTask(QStringLiteral("Plain")));
    EXPECT_FALSE(parts->CanWritePatterns()) << "a plain task is no record form";

    auto *qty = static_cast<TPlainExt *>(parts->FindFieldExtByName(QStringLiteral("qty")));
    qty->Editor()->SetDefaultFixed(true);
    parts->ClearRecordDefaults();
    EXPECT_EQ(qty->Editor()->DefaultValue().AsInteger(), 10);
    EXPECT_TRUE(parts->HasRecordDefaults());

    // Without the right to insert nothing accepts a default.
    parts->Data()->Permission()->Insert()->Deny();
    EXPECT_FALSE(parts->AnyFieldAcceptsDefault());
    EXPECT_FALSE(parts->AnyFieldEditable());
}

// A client file matches when every definition it holds is one of the node's; a damaged file
// does not; a new copy drops fields without editable values.
TEST_P(NodePatternsTest, ClientFilesMatchTheStructure)
{
    TDataNode *parts = OpenTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    const QString file = m_dir.path() + QStringLiteral("/copy.xml");
    EXPECT_FALSE(parts->MatchesClientFile(parts, file)) << "no file";
    bool isNew = false;
    std::unique_ptr<TClientTable> copy(parts->MakeClientTableCopy(nullptr, file, true, isNew));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(isNew);
    EXPECT_EQ(copy->Name(), QStringLiteral("Table"));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_TRUE(parts->MatchesClientFile(parts, file));
    copy.reset(parts->MakeClientTableCopy(nullptr, file, true, isNew));
    EXPECT_FALSE(isNew) << "a matching file is only named";
    EXPECT_EQ(copy->FileName(), file);

    QFile damaged(m_dir.path() + QStringLiteral("/damaged.xml"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("<DATAPACKET><broken");
    damaged.close();
    EXPECT_FALSE(parts->MatchesClientFile(parts, damaged.fileName()));

    // Without the all-fields flag a field that cannot be edited stays out.
    parts->FindFieldExtByName(QStringLiteral("qty"))->Permission()->Edit()->Deny();
    parts->FindFieldExtByName(QStringLiteral("qty"))->Permission()->Insert()->Deny();
    const QString editable = m_dir.path() + QStringLiteral("/editable.xml");
    copy.reset(parts->MakeClientTableCopy(nullptr, editable, false, isNew));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->FieldDefs().Find(QStringLiteral("qty")), nullptr);
    EXPECT_NE(copy->FieldDefs().Find(QStringLiteral("name")), nullptr);
}

// The pattern book is shown by a bus of its own next to the samples: the node's fields over the
// pattern file, not to be edited. A matching book is found again rather than made anew.
TEST_P(NodePatternsTest, PatternBusShowsTheSamples)
{
    TDataNode *parts = OpenTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    parts->SetDisplayLabel(QStringLiteral("All parts"));
    parts->DataSet()->FieldByName(QStringLiteral("id"))->SetVisible(false);
    parts->SetRecordDefaults();
    const QString xml = XmlOf(parts);
    ASSERT_TRUE(QFileInfo::exists(xml));
    const QString path = parts->GetPatternBusPath(QStringLiteral("Samples"));
    EXPECT_EQ(path, parts->GetPatternBaseName() + QStringLiteral(".zqm"));
    ASSERT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(Samples(xml), QStringList{QStringLiteral("bolt:10")}) << "the samples are kept";

    std::unique_ptr<TDatabus> book(TDatabus::CreateFromFile(nullptr, true, path));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->GetTitle(), QStringLiteral("Samples"));
    EXPECT_EQ(book->Name(), Bus()->Name());
    EXPECT_EQ(book->Style()->MainPanel()->Panels(), spSecond);
    TDataNode *shown = book->FindDataNodeByName(QStringLiteral("Parts"));
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->DisplayLabel(), QStringLiteral("All parts"));
    EXPECT_FALSE(shown->Data()->Permission()->Edit()->IsGranted());
    EXPECT_FALSE(shown->Data()->Permission()->Insert()->IsGranted());
    EXPECT_FALSE(shown->Style()->Roster()->ShowPicture());
    shown->Open();
    ASSERT_TRUE(shown->IsOpen()) << book->LastErrorText().toStdString();
    EXPECT_EQ(Names(shown), QStringLiteral("bolt"));
    TField *id = shown->DataSet()->FindField(QStringLiteral("id"));
    EXPECT_TRUE(!id || !id->Visible()) << "hidden fields stay hidden";
    book.reset();

    // The book is found again while its samples match the structure.
    const QDateTime written = QFileInfo(path).lastModified();
    EXPECT_EQ(parts->GetPatternBusPath(QStringLiteral("Other")), path);
    EXPECT_EQ(QFileInfo(path).lastModified(), written);
    // Without samples it is made again (an empty book).
    QFile::remove(xml);
    EXPECT_EQ(parts->GetPatternBusPath(QStringLiteral("Again")), path);
    EXPECT_TRUE(QFileInfo::exists(xml));
    EXPECT_TRUE(Samples(xml).isEmpty());
}

// Picking from the book runs a one-shot handbook over the book's bus, titled after the node;
// the window the handbook asks for picks a sample, and every field accepting a default takes
// the sample's value.
TEST_P(NodePatternsTest, PickFromPatternBookFillsTheRecordFromTheSample)
{
    TDataNode *parts = OpenTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    parts->SetDisplayLabel(QStringLiteral("All parts"));
    TDataSet *ds = parts->DataSet();
    ds->Next(); // nut:20 becomes a sample
    parts->SetRecordDefaults();
    ds->First(); // bolt:10
    parts->FindFieldExtByName(QStringLiteral("qty"))->Permission()->Edit()->Deny();
    parts->FindFieldExtByName(QStringLiteral("qty"))->Permission()->Insert()->Deny();

    // The look-up window as the main window makes it: the bus at the URL, its node selected,
    // the user's pick confirmed with Do it.
    QString seenTitle, seenFile;
    QStringList seenMap;
    TDlgRepetition repetition = drpAuto;
    bool patternPick = false;
    TObject *seenSender = nullptr;
    Bus()->OnNeedHandBook = [&](TObject *sender) {
        auto *book = dynamic_cast<THandbook *>(sender);
        ASSERT_NE(book, nullptr);
        seenTitle = book->GetTitle();
        seenFile = book->GetLocalFile();
        seenMap = book->FieldMap()->ToStringList();
        repetition = book->Dialog()->Repetition();
        patternPick = book->PatternPick();
        seenSender = book->Sender();
        ASSERT_TRUE(book->CheckURL());
        std::unique_ptr<TDatabus> lookup(TDatabus::CreateFromFile(nullptr, true, seenFile));
        ASSERT_TRUE(lookup);
        lookup->Open();
        TDataNode *samples = lookup->GetFirstDataNode();
        ASSERT_NE(samples, nullptr);
        samples->Open();
        lookup->SelectNode(samples);
        book->SetHandbookBus(lookup.get());
        ASSERT_TRUE(book->IsPickApplicable());
        EXPECT_FALSE(book->CanApply()) << "a one-shot book closes after the pick";
        book->ApplyPicks();
    };
    const int tasksBefore = int(Bus()->Tasks().size());
    ds->Edit();
    parts->PickFromPatternBook();
    Bus()->OnNeedHandBook = nullptr;

    EXPECT_EQ(seenSender, parts);
    EXPECT_EQ(seenTitle, QStringLiteral("Pattern Book - All parts"));
    EXPECT_EQ(seenFile, parts->GetPatternBaseName() + QStringLiteral(".zqm"));
    EXPECT_EQ(repetition, drpOneShot);
    EXPECT_TRUE(patternPick);
    // Field names as the database gives them (Firebird in upper case).
    EXPECT_TRUE(seenMap.contains(QStringLiteral("name=name"), Qt::CaseInsensitive));
    EXPECT_FALSE(seenMap.contains(QStringLiteral("qty=qty"), Qt::CaseInsensitive))
        << "a field that takes no default is not filled";
    EXPECT_EQ(int(Bus()->Tasks().size()), tasksBefore) << "the book's task is freed";

    EXPECT_EQ(ds->State(), dsEdit) << "the record stays in the user's edit";
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("nut"));
    EXPECT_EQ(ds->FieldByName(QStringLiteral("qty"))->AsInteger(), 10);
    ds->Cancel();
}

// Without a window to ask, the book does nothing and the record is left alone.
TEST_P(NodePatternsTest, PickFromPatternBookWithoutAWindowChangesNothing)
{
    TDataNode *parts = OpenTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    parts->SetRecordDefaults();
    TDataSet *ds = parts->DataSet();
    ds->Next();
    ds->Edit();
    parts->PickFromPatternBook();
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("name"))->AsString(), QStringLiteral("nut"));
    ds->Cancel();
}

// The generator gets the fields that need values and the defaults, the label and the count.
TEST_P(NodePatternsTest, TestRecordsRequest)
{
    TDataNode *parts = OpenTable(QStringLiteral("Parts"), QStringLiteral("parts"));
    parts->SetDisplayLabel(QStringLiteral("All parts"));
    auto *qty = static_cast<TPlainExt *>(parts->FindFieldExtByName(QStringLiteral("qty")));
    qty->Editor()->SetDefaultValue(Variant(7));
    qty->Editor()->SetDefaultFixed(true);
    std::optional<TTestDataRequest> seen;
    IntegrationServices().StartTestDataGenerator = [&](const TTestDataRequest &r) { seen = r; };
    parts->GenerateTestRecords(0);
    EXPECT_FALSE(seen.has_value());
    parts->GenerateTestRecords(25);
    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->Count, 25);
    EXPECT_EQ(seen->Caption, QStringLiteral("All parts"));
    EXPECT_EQ(seen->DataSet, parts->DataSet());
    // An id the engine numbers needs no value; one the user enters does.
    const bool idListed = parts->FindFieldExtByName(QStringLiteral("id"))->NeedsInsertValue();
    ASSERT_EQ(seen->Fields.size(), idListed ? 3u : 2u);
    const TTestFieldRule &name = seen->Fields[idListed ? 1 : 0];
    const TTestFieldRule &qtyRule = seen->Fields[idListed ? 2 : 1];
    EXPECT_EQ(name.FieldName.toLower(), QStringLiteral("name"));
    EXPECT_FALSE(name.HasDefault);
    EXPECT_EQ(qtyRule.FieldName.toLower(), QStringLiteral("qty"));
    EXPECT_TRUE(qtyRule.HasDefault);
    EXPECT_TRUE(qtyRule.Fixed);
    EXPECT_EQ(qtyRule.DefaultValue, QStringLiteral("7"));
    EXPECT_EQ(qtyRule.DataType,
              int(parts->DataSet()->FieldByName(QStringLiteral("qty"))->DataType()));
    ASSERT_TRUE(seen->OnRefresh);
}

LV_MODEL_DB_DRIVERS(NodePatternsTest);

} // namespace
