// The record grid's clipboard commands: files on the clipboard go to the window for the node,
// a table on the clipboard is pasted into the node through the clip manager (which refuses a
// read-only node), cutting takes the cell's text or the marked records, and a new record stored
// with the insert motion forward is posted and followed by the next one.

#include "grid_fixture.h"

#include "lumivane/foundation/temp_files.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/views/clipboard_files.h"
#include "lumivane/views/mono_grid_edit.h"
#include "lumivane/views/view_state.h"

#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>

namespace {

constexpr int kMsgPasteQuestion = 50074;
constexpr int kMsgPasteReadOnly = 50125;

class GridClipboardTest : public GridEditingTest {
protected:
    void SetUp() override
    {
        GridEditingTest::SetUp();
        m_prompts = TPrompterDouble::Install();
        QApplication::clipboard()->clear();
        m_grid->OnDropFiles = [this](TDataNode *node, const QStringList &files) {
            m_filesNode = node;
            m_files = files;
            ++m_fileHandings;
        };
    }
    void TearDown() override
    {
        QApplication::clipboard()->clear();
        FreeInterim();
        TPrompterDouble::Uninstall();
        GridEditingTest::TearDown();
    }
    /// Editing in place on or off (off: the grid shows records only).
    void SetEditing(bool on)
    {
        TDBGridOptions options = m_grid->Options();
        if (on)
            options.Include(dgEditing);
        else
            options.Exclude(dgEditing);
        m_grid->SetOptions(options);
    }
    void BrowseOnly() { SetEditing(false); }
    /// Puts these files (and a web address, which is no file) on the clipboard as a file
    /// manager's Copy does.
    QStringList CopyFiles(const QStringList &names)
    {
        QStringList paths;
        QList<QUrl> urls;
        for (const QString &name : names) {
            const QString path = m_dir.filePath(name);
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly));
            paths << path;
            urls << QUrl::fromLocalFile(path);
        }
        urls << QUrl(QStringLiteral("https://example.org/remote.txt"));
        auto *data = new QMimeData;
        data->setUrls(urls);
        QApplication::clipboard()->setMimeData(data);
        return paths;
    }
    TMonoGridEdit *Editor() const { return static_cast<TMonoGridEdit *>(m_grid->InplaceEditor()); }
    QString ClipboardText() const { return QApplication::clipboard()->text(); }

    TPrompterDouble *m_prompts = nullptr;
    TDataNode *m_filesNode = nullptr;
    QStringList m_files;
    int m_fileHandings = 0;
};

} // namespace

TEST_F(GridClipboardTest, TheClipboardsFileNamesAreItsLocalFiles)
{
    QStringList files{QStringLiteral("stale")};
    EXPECT_FALSE(GetClipboardFileNames(files)) << "an empty clipboard";
    EXPECT_TRUE(files.isEmpty()) << "the list is cleared";
    QApplication::clipboard()->setText(QStringLiteral("/etc/hosts"));
    EXPECT_FALSE(GetClipboardFileNames(files)) << "a text naming a file is no file";
    const QStringList paths = CopyFiles({QStringLiteral("a.csv"), QStringLiteral("b c.txt")});
    EXPECT_TRUE(GetClipboardFileNames(files));
    EXPECT_EQ(files, paths) << "the web address is left out";
}

TEST_F(GridClipboardTest, FilesOnTheClipboardAreHandedToTheWindowInsteadOfPasted)
{
    // Whether the grid browses or edits in place, and whether the editor is open or not, the
    // files go to the window for the grid's node; no cell takes their names as text.
    struct Case {
        const char *name;
        bool editing;
        bool openEditor;
    } cases[] = {
        {"browsing", false, false}, {"editing, closed", true, false}, {"editor open", true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetEditing(c.editing);
        if (c.openEditor) {
            Press(Qt::Key_Return);
            ASSERT_TRUE(m_grid->EditorMode());
        }
        m_fileHandings = 0;
        const QStringList paths = CopyFiles({QStringLiteral("one.txt"), QStringLiteral("two.txt")});
        Press(Qt::Key_V, QString(), Qt::ControlModifier);
        EXPECT_EQ(m_fileHandings, 1);
        EXPECT_EQ(m_filesNode, m_node);
        EXPECT_EQ(m_files, paths);
        EXPECT_EQ(CurrentName(), QStringLiteral("bolt"));
        EXPECT_EQ(DataSet()->State(), dsBrowse);
        EXPECT_TRUE(m_prompts->Records.empty());
        if (c.openEditor) EXPECT_EQ(Editor()->text(), QStringLiteral("bolt"));
        Press(Qt::Key_Escape);
    }
}

TEST_F(GridClipboardTest, ACopiedTableIsPastedIntoTheNodeAndAReadOnlyNodeRefusesIt)
{
    BrowseOnly();
    int imports = 0;
    m_clipMan->OnImport = [&](TObject *) { ++imports; };
    ASSERT_EQ(m_clipMan->Node(), m_node) << "the focused grid's node is the bus's selection";
    ViewStateOf(m_node)->SetCurrentField(DataSet()->FieldByName(QStringLiteral("name")));
    QApplication::clipboard()->setText(QStringLiteral("7\tnut\t3\r\n8\tpin\t9\r\n"));
    EXPECT_TRUE(m_grid->CanPaste());

    // A read-only node refuses the table before anything is asked.
    m_node->SetReadOnly(true);
    Press(Qt::Key_V, QString(), Qt::ControlModifier);
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{kMsgPasteReadOnly});
    EXPECT_EQ(imports, 0);
    m_node->SetReadOnly(false);

    // Otherwise the user is asked, and Yes imports the rows for the node.
    m_prompts->Records.clear();
    m_prompts->Answers = {{kPromptYes}};
    Press(Qt::Key_Insert, QString(), Qt::ShiftModifier);
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{kMsgPasteQuestion});
    ASSERT_EQ(imports, 1);
    ASSERT_NE(m_clipMan->ClipTable(), nullptr);
    EXPECT_TRUE(QFile::exists(m_clipMan->ImportBusPath()));
    EXPECT_TRUE(QFile::exists(m_clipMan->ClipTable()->FileName()));
    EXPECT_EQ(m_fileHandings, 0);
}

TEST_F(GridClipboardTest, PasteIsOfferedForTextTheEditorOrTheClipManagerTakes)
{
    ViewStateOf(m_node)->SetCurrentField(DataSet()->FieldByName(QStringLiteral("name")));
    EXPECT_FALSE(m_grid->CanPaste()) << "nothing on the clipboard";
    QApplication::clipboard()->setText(QStringLiteral("washer"));
    EXPECT_FALSE(m_grid->CanPaste()) << "one line is no table, and no record is edited";
    Press(Qt::Key_Return);
    ASSERT_TRUE(Editor()->BeginEdit());
    EXPECT_TRUE(m_grid->CanPaste()) << "the focused editor of an edited record";
    Press(Qt::Key_Escape);
    Press(Qt::Key_Escape);
    ASSERT_EQ(DataSet()->State(), dsBrowse);
    QApplication::clipboard()->setText(QStringLiteral("a\tb\nc\td\n"));
    EXPECT_TRUE(m_grid->CanPaste()) << "a table for the node";
    m_node->Data()->Permission()->Insert()->Deny();
    EXPECT_FALSE(m_grid->CanPaste()) << "a node that may not take rows";
}

TEST_F(GridClipboardTest, CutTakesTheCellsTextOrItsSelection)
{
    // With the editor closed the whole text is cut; the record is in edit and the empty cell
    // is stored when the record is left.
    EXPECT_TRUE(m_grid->CanCut());
    Press(Qt::Key_X, QString(), Qt::ControlModifier);
    EXPECT_EQ(ClipboardText(), QStringLiteral("bolt"));
    ASSERT_TRUE(m_grid->EditorMode());
    EXPECT_EQ(Editor()->text(), QString());
    EXPECT_EQ(DataSet()->State(), dsEdit);
    Press(Qt::Key_Down);
    EXPECT_EQ(Stored(1), QString());

    // In the open editor only the selected part goes.
    Press(Qt::Key_Return);
    ASSERT_TRUE(m_grid->EditorMode());
    const QString name = Editor()->text();
    ASSERT_GE(name.size(), 3);
    Editor()->setSelection(1, 2);
    EXPECT_TRUE(m_grid->CanCut());
    EXPECT_TRUE(m_grid->CanCopy());
    m_grid->Cut();
    EXPECT_EQ(ClipboardText(), name.mid(1, 2));
    EXPECT_EQ(Editor()->text(), name.left(1) + name.mid(3));
    EXPECT_FALSE(m_grid->CanCut()) << "no selection left in the open editor";
}

TEST_F(GridClipboardTest, CutOfMarkedRecordsGoesThroughTheClipManager)
{
    BrowseOnly();
    EXPECT_FALSE(m_grid->CanCut()) << "no marks, and the grid does not edit";
    ASSERT_TRUE(DataSet()->Locate(QStringLiteral("id"), 2));
    ViewStateOf(m_node)->Selector().SelectCurrent(true);
    ASSERT_TRUE(DataSet()->Locate(QStringLiteral("id"), 3));
    ViewStateOf(m_node)->Selector().SelectCurrent(true);
    EXPECT_TRUE(m_grid->CanCut());
    m_prompts->Answers = {{kPromptYes}};
    Press(Qt::Key_Delete, QString(), Qt::ShiftModifier);
    ASSERT_TRUE(WaitForCopies());
    EXPECT_EQ(Stored(2), QStringLiteral("<none>"));
    EXPECT_EQ(Stored(3), QStringLiteral("<none>"));
    EXPECT_EQ(Stored(1), QStringLiteral("bolt"));
    EXPECT_TRUE(m_clipMan->HasOwnTable()) << "the records are on the clipboard";
}

TEST_F(GridClipboardTest, StoringANewRecordWithTheInsertMotionForwardStartsTheNextOne)
{
    Navigator()->SetInsHrzMotion(fmNone);
    Navigator()->SetInsVrtMotion(fmForward);
    const int before = DataSet()->RecordCount();
    m_node->StartInsert();
    ASSERT_EQ(DataSet()->State(), dsInsert);
    GridSelectColumn(m_grid.get(), 1);
    Type(QStringLiteral("anchor"));
    Press(Qt::Key_Return);
    // The record is posted, and a new one is being inserted at once.
    EXPECT_EQ(DataSet()->State(), dsInsert);
    EXPECT_EQ(m_node->IsInserting(), true);
    EXPECT_EQ(Stored(before + 1), QStringLiteral("anchor"));
    Press(Qt::Key_Escape);
    Press(Qt::Key_Escape);
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(Stored(before + 2), QStringLiteral("<none>")) << "the second one was dropped";
}

namespace {

// The same grid over a Firebird table.
class GridFirebirdClipboardTest : public GridClipboardTest {
protected:
    const DriverCase &Driver() const override { return kFirebirdCase; }
};

} // namespace

TEST_F(GridFirebirdClipboardTest, ACutCellAndATypedOneReachTheFirebirdTable)
{
    Press(Qt::Key_X, QString(), Qt::ControlModifier);
    EXPECT_EQ(ClipboardText(), QStringLiteral("bolt"));
    ASSERT_TRUE(m_grid->EditorMode());
    EXPECT_EQ(DataSet()->State(), dsEdit);
    Press(Qt::Key_Down);
    EXPECT_EQ(DataSet()->State(), dsBrowse);
    EXPECT_EQ(Stored(1), QString());
    ASSERT_EQ(CurrentName(), QStringLiteral("nut"));

    Press(Qt::Key_Return);
    ASSERT_TRUE(m_grid->EditorMode());
    Editor()->selectAll();
    Type(QStringLiteral("washer"));
    Press(Qt::Key_Down);
    EXPECT_EQ(Stored(2), QStringLiteral("washer"));
    EXPECT_EQ(Stored(3), QStringLiteral("axle"));
    EXPECT_TRUE(m_prompts->Records.empty());
}
