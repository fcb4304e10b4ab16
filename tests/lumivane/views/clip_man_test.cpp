// The record clipboard manager over the grid's parts table: cutting records and fields, the
// checks and question before a clipboard table is pasted, and the import of a clipboard table
// (tab-separated text, or a table the program copied) into a client table file with a bus
// around it.

#include "grid_fixture.h"

#include "lumivane/foundation/temp_files.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/client_table_kinds.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/view_state.h"
#include "platform/db/client_dataset.h"

#include <QClipboard>
#include <QFile>
#include <QMimeData>

namespace {

// The prompter double records the number of each message, and the tests compare these numbers
// rather than the texts. A message renumbered in the program has to be changed here too.
constexpr int kMsgPasteWhileEditing = 50071;
constexpr int kMsgPasteQuestion = 50074;
constexpr int kMsgNoTableToPaste = 50090;
constexpr int kMsgPasteNoInsert = 50119;
constexpr int kMsgPasteReadOnly = 50125;

// The system clipboard and the installed prompter outlive a single test, so the fixture resets
// both around each one. Without that, a table left by one test would change what the next one
// finds to paste.
class ClipManTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        m_prompts = TPrompterDouble::Install();
        QApplication::clipboard()->clear();
    }
    void TearDown() override
    {
        // The clipboard and the interim files go first, while the grid and its database still
        // exist; the base class takes those down last.
        QApplication::clipboard()->clear();
        FreeInterim();
        TPrompterDouble::Uninstall();
        GridTest::TearDown();
    }

    // Counts over a connection of its own, so the result is what the database stores and not what
    // the grid's data set shows. If no row comes back the result is -1, which cannot match an
    // expected count.
    int TableRows() const
    {
        auto conn = m_db->Connect();
        auto st = conn->Prepare(QStringLiteral("SELECT COUNT(*) FROM parts"));
        st->Execute();
        const int rows = st->Fetch() ? st->Value(0).toInt() : -1;
        st->Close();
        return rows;
    }
    /// Marks the records with these ids.
    void Mark(std::initializer_list<int> ids)
    {
        TDataSet *ds = DataSet();
        for (int id : ids) {
            // The selector marks the current record, so each id has to be located first, and the
            // last one stays current. A failed assertion here leaves only this helper, not the
            // test that called it.
            ASSERT_TRUE(ds->Locate(QStringLiteral("id"), id));
            ViewStateOf(m_node)->Selector().SelectCurrent(true);
        }
    }
    /// The rows of a client data set file as tab-joined texts.
    static QStringList FileRows(const QString &file, QStringList *names = nullptr)
    {
        // Reads the file into a fresh data set, so the checks see what was really saved. Empty
        // fields keep their tab: a row of "ab", "c" and an empty third field gives "ab\tc\t".
        TClientDataSet table;
        table.LoadFromFile(file);
        table.Open();
        // The names are appended, so the caller passes an empty list.
        if (names)
            for (TField *f : table.Fields()) *names << f->FieldName();
        QStringList rows;
        for (table.First(); !table.Eof(); table.Next()) {
            QStringList values;
            for (TField *f : table.Fields()) values << f->AsString();
            rows << values.join(QLatin1Char('\t'));
        }
        return rows;
    }

    TPrompterDouble *m_prompts = nullptr;
};

} // namespace

TEST_F(ClipManTest, CutRecordsCopiesThemAndDeletesThem)
{
    Mark({2, 4});
    ASSERT_TRUE(m_clipMan->CanCut(false));
    m_clipMan->Cut(false);
    // The copy runs in a worker and the delete depends on it, so the clipboard, the buffer file
    // and the table are looked at only after the wait.
    ASSERT_TRUE(WaitForCopies());

    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("2\tnut\t20\r\n4\tcog\t40\r\n"));
    EXPECT_EQ(FileRows(GetBufferXmlFile()).size(), 2);
    EXPECT_EQ(TableRows(), kRows - 2);
    EXPECT_EQ(Stored(2), QStringLiteral("<none>"));
    EXPECT_EQ(Stored(3), QString::fromLatin1(kNames[2]));
}

TEST_F(ClipManTest, ACutWhoseCopyCannotStartDeletesNothing)
{
    // Without the copy worker nothing reaches the clipboard, so nothing may be deleted.
    ClipboardCopyService() = {};
    Mark({2, 4});
    // CanCut does not notice the missing worker, so the cut does begin, and only the copy that
    // fails to start holds back the delete.
    ASSERT_TRUE(m_clipMan->CanCut(false));
    m_clipMan->Cut(false);
    ASSERT_TRUE(WaitForCopies());
    EXPECT_EQ(TableRows(), kRows);
    EXPECT_FALSE(m_clipMan->HasOwnTable());
}

TEST_F(ClipManTest, CutAsksTheDeleteRightNotReadOnly)
{
    // A node that may not delete is not read-only, yet nothing of it may be cut.
    Mark({2, 4});
    m_node->Data()->Permission()->Delete()->Deny();
    // If denying the delete right also made the node read-only, the refusals below would prove
    // nothing about the right itself.
    ASSERT_FALSE(m_node->GetReadOnly());
    EXPECT_TRUE(m_clipMan->CanCopy());
    EXPECT_FALSE(m_clipMan->CanCut(false));
    EXPECT_FALSE(FindGrid()->CanCut());
    // Cut is called although CanCut refused: it has to check for itself, and must neither delete
    // nor copy.
    m_clipMan->Cut(false);
    EXPECT_EQ(TableRows(), kRows);
    EXPECT_TRUE(QApplication::clipboard()->text().isEmpty());
}

TEST_F(ClipManTest, CutFieldCopiesAndClearsTheCurrentField)
{
    ASSERT_TRUE(DataSet()->Locate(QStringLiteral("id"), 3));
    TField *name = DataSet()->FieldByName(QStringLiteral("name"));
    ViewStateOf(m_node)->SetCurrentField(name);
    // Only with the field included: a grid cuts records only.
    EXPECT_FALSE(m_clipMan->CanCut(false));
    ASSERT_TRUE(m_clipMan->CanCut(true));
    // No wait is needed here: the text of a single field is on the clipboard when Cut returns.
    m_clipMan->Cut(true);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromLatin1(kNames[2]));
    // Browse state shows that the cleared value was posted and no edit was left open. The record
    // itself stays, with an empty name.
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(Stored(3), QString());
    EXPECT_EQ(TableRows(), kRows);

    // A required field is not cut.
    ASSERT_TRUE(DataSet()->Locate(QStringLiteral("id"), 5));
    name->SetRequired(true);
    EXPECT_TRUE(m_clipMan->CanCopyField());
    EXPECT_FALSE(m_clipMan->CanCutField());
    // The name read back afterwards also shows that Cut does not fall back to deleting the whole
    // record when the field is refused.
    m_clipMan->Cut(true);
    EXPECT_EQ(Stored(5), QString::fromLatin1(kNames[4]));
}

TEST_F(ClipManTest, PasteChecksTheNodeBeforeItAsks)
{
    int imports = 0;
    m_clipMan->OnImport = [&](TObject *) { ++imports; };
    ViewStateOf(m_node)->SetCurrentField(DataSet()->FieldByName(QStringLiteral("name")));

    // No table on the clipboard: information only.
    QApplication::clipboard()->setText(QStringLiteral("single"));
    m_clipMan->PasteTable();
    ASSERT_EQ(m_prompts->Numbers(), std::vector<int>{kMsgNoTableToPaste});

    // Each case puts the node into one state that forbids pasting and takes it back afterwards,
    // because all cases share the same node and data set.
    struct Case {
        const char *name;
        std::function<void()> arrange, undo;
        int message;
    } cases[] = {
        {"editing", [&] { DataSet()->Edit(); }, [&] { DataSet()->Cancel(); },
         kMsgPasteWhileEditing},
        {"read-only", [&] { m_node->SetReadOnly(true); }, [&] { m_node->SetReadOnly(false); },
         kMsgPasteReadOnly},
        {"no insert right", [&] { m_node->Data()->Permission()->Insert()->Deny(); },
         [&] { m_node->Data()->Permission()->Insert()->Grant(); }, kMsgPasteNoInsert},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that the comparison below proves the refusal is the only
        // message and the paste question never came.
        m_prompts->Records.clear();
        QApplication::clipboard()->setText(QStringLiteral("a\tb\nc\td\n"));
        c.arrange();
        m_clipMan->PasteTable();
        c.undo();
        EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{c.message});
        EXPECT_TRUE(m_clipMan->TextLines().isEmpty());
    }
    EXPECT_EQ(imports, 0);

    // The question names the rows; No imports nothing.
    m_prompts->Records.clear();
    // The answers are used in order: No for the first PasteTable below, Yes for the second. The
    // clipboard still holds the table text from the last case.
    m_prompts->Answers = {{kPromptNo}, {kPromptYes}};
    m_clipMan->PasteTable();
    ASSERT_EQ(m_prompts->Numbers(), std::vector<int>{kMsgPasteQuestion});
    // "a\tb\nc\td\n" counts as 2 rows; the line break at the end does not add a third.
    EXPECT_EQ(m_prompts->Records[0].Arguments, QStringList{QStringLiteral("2")});
    EXPECT_TRUE(m_clipMan->TextLines().isEmpty());
    EXPECT_EQ(imports, 0);
    // Yes imports the table and tells the owner.
    m_clipMan->PasteTable();
    EXPECT_EQ(imports, 1);
    EXPECT_TRUE(QFile::exists(m_clipMan->ImportBusPath()));
    EXPECT_EQ(FileRows(m_clipMan->ClipTable()->FileName()),
              (QStringList{QStringLiteral("a\tb"), QStringLiteral("c\td")}));
}

TEST_F(ClipManTest, CanPasteNeedsMassInsertAndAClipboard)
{
    ViewStateOf(m_node)->SetCurrentField(DataSet()->FieldByName(QStringLiteral("name")));
    EXPECT_FALSE(m_clipMan->CanPaste()); // the clipboard is empty
    QApplication::clipboard()->setText(QStringLiteral("x"));
    EXPECT_TRUE(m_clipMan->CanPaste());
    // Mass insert is a right apart from the insert right that PasteTable checks, and denying it
    // blocks even a single value like this one.
    m_node->Data()->Permission()->MassInsert()->Deny();
    EXPECT_FALSE(m_clipMan->CanPaste());
}

TEST_F(ClipManTest, TextBecomesATableAsWideAsItsWidestLine)
{
    QApplication::clipboard()->setText(QStringLiteral("\r\n\r\nab\tc\r\nlonger\r\n\tx\ty\r\n\r\n"));
    // Kind 3 is plain text that forms a table; a table the program copied itself gives 4, as the
    // later tests show.
    ASSERT_EQ(m_clipMan->ClipboardKind(), 3);
    ASSERT_TRUE(m_clipMan->ImportTable());
    EXPECT_TRUE(m_clipMan->TextLines().isEmpty());

    TClientTable *table = m_clipMan->ClipTable();
    ASSERT_EQ(table->FieldDefs().Count(), 3);
    // The empty lines at both ends are dropped, which leaves three lines. Each size is the longest
    // text in its column: 6 from "longer" in the first, 1 from "c" and "x" in the second, 1 from
    // "y" in the third.
    const int sizes[] = {6, 1, 1};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table->FieldDefs()[i].Name, QStringLiteral("Field_%1").arg(i + 1));
        EXPECT_EQ(table->FieldDefs()[i].DataType, ftString);
        EXPECT_EQ(table->FieldDefs()[i].Size, sizes[i]);
    }
    QStringList names;
    // Lines shorter than the widest are filled up with empty fields, so "longer" gets two of them,
    // while the leading tab of the last line keeps its first field empty.
    EXPECT_EQ(FileRows(table->FileName(), &names),
              (QStringList{QStringLiteral("ab\tc\t"), QStringLiteral("longer\t\t"),
                           QStringLiteral("\tx\ty")}));
    EXPECT_EQ(names, (QStringList{QStringLiteral("Field_1"), QStringLiteral("Field_2"),
                                  QStringLiteral("Field_3")}));

    // The bus around it opens on the table and is not saved on exit.
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->URL()->SetFullPath(m_clipMan->ImportBusPath());
    ASSERT_TRUE(bus->URL()->Load());
    EXPECT_FALSE(bus->Style()->SaveOnExit());
    TDataNode *node = bus->GetFirstDataNode();
    ASSERT_NE(node, nullptr);
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    EXPECT_EQ(node->DataSet()->RecordCount(), 3);
}

TEST_F(ClipManTest, AProgramCopyIsImportedWithItsLabels)
{
    DataSet()->FieldByName(QStringLiteral("name"))->SetDisplayLabel(QStringLiteral("Part name"));
    // Marked as 3 and then 1, but the imported rows below come as 1 and then 3: the order of
    // marking does not count.
    Mark({3, 1});
    m_clipMan->Copy();
    ASSERT_TRUE(WaitForCopies());
    ASSERT_EQ(m_clipMan->ClipboardKind(), 4);
    // The caller owns the table information it gets.
    std::unique_ptr<TDataSetInfo> info(m_clipMan->GetTableInfo());
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->Count(), 2);

    ASSERT_TRUE(m_clipMan->ImportTable());
    const QString file = m_clipMan->ClipTable()->FileName();
    // A copy of the buffer file, which stays for the next paste.
    EXPECT_NE(file, GetBufferXmlFile());
    EXPECT_TRUE(QFile::exists(GetBufferXmlFile()));
    EXPECT_EQ(FileRows(file), (QStringList{QStringLiteral("1\t%1\t10").arg(kNames[0]),
                                           QStringLiteral("3\t%1\t30").arg(kNames[2])}));
    EXPECT_TRUE(m_clipMan->ColumnLabels().contains(QStringLiteral("name=Part name")));

    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->URL()->SetFullPath(m_clipMan->ImportBusPath());
    ASSERT_TRUE(bus->URL()->Load());
    TDataNode *node = bus->GetFirstDataNode();
    ASSERT_NE(node, nullptr);
    node->Open();
    EXPECT_EQ(node->DataSet()->FieldByName(QStringLiteral("name"))->DisplayLabel(),
              QStringLiteral("Part name"));
    // The node is still open on the imported table, so the bus is freed before the files under it
    // are deleted.
    bus.reset();

    // Clearing the clipboard deletes the imported files and the buffer.
    const QString busPath = m_clipMan->ImportBusPath();
    m_clipMan->ClearClipboard();
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(QFile::exists(busPath));
    EXPECT_FALSE(QFile::exists(GetBufferXmlFile()));
}

TEST_F(ClipManTest, TableInformationNamingAnotherFileIsNotFollowed)
{
    // Another program's table file, named by a forged table information beside a buffer file.
    const QString foreign = m_dir.filePath(QStringLiteral("foreign.xml"));
    {
        TClientDataSet table;
        table.FieldDefs().Add(QStringLiteral("secret"), ftString, 10);
        table.CreateDataSet();
        table.AppendRecord({QStringLiteral("hidden")});
        table.SaveToFile(foreign, dfXML);
    }
    // The buffer file only has to exist, so it is left empty. With it and the two formats below,
    // the clipboard passes for a table the program copied, kind 4.
    QFile buffer(GetBufferXmlFile());
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
    buffer.close();
    auto *data = new QMimeData;
    // The length is given because the data contains a zero byte, at which a plain C string would
    // end.
    data->setData(TZqClipMan::kOwnFormat, QByteArray("_\0", 2));
    data->setData(TZqClipMan::kTableInfoFormat,
                  (QStringLiteral("FileName=") + foreign + QStringLiteral("\nCount=1")).toUtf8());
    data->setText(QStringLiteral("p\tq\r\n"));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);
    ASSERT_EQ(m_clipMan->ClipboardKind(), 4);

    // The import succeeds from the text beside the forged information: one row of p and q under
    // generated field names, and nothing of the foreign table's column or record.
    ASSERT_TRUE(m_clipMan->ImportTable());
    QStringList names;
    EXPECT_EQ(FileRows(m_clipMan->ClipTable()->FileName(), &names),
              QStringList{QStringLiteral("p\tq")});
    EXPECT_EQ(names, (QStringList{QStringLiteral("Field_1"), QStringLiteral("Field_2")}));
}

TEST_F(ClipManTest, NothingToImportFromAnEmptyClipboard)
{
    EXPECT_FALSE(m_clipMan->ImportTable());
    EXPECT_TRUE(m_clipMan->ImportBusPath().isEmpty());
    // Text of nothing but line breaks has no line left once the empty ones at the ends are
    // dropped, so it fails like an empty clipboard.
    QApplication::clipboard()->setText(QStringLiteral("\r\n\r\n"));
    EXPECT_FALSE(m_clipMan->ImportTable());
}
