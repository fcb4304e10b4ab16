// The record edit dialog's pattern book button: offered while a record is edited and the node
// has samples; it runs the node's pattern book, and the picked sample fills the record.
#include "forms_fixture.h"

#include "lumivane/forms/edit_dialog.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/tasks/lookup_tasks.h"

#include <QAction>

namespace {

class PatternBookButtonTest : public DemoBusFixture {
protected:
    void SetUp() override
    {
        TFolderEnvironment env = FolderEnvironment();
        env.UserDataBase = dir.path() + QStringLiteral("/appdata");
        env.DocumentsBase = dir.path() + QStringLiteral("/docs");
        SetFolderEnvironment(env);
        DemoBusFixture::SetUp();
    }
    void TearDown() override
    {
        DemoBusFixture::TearDown();
        RestoreFolderEnvironment();
    }
    QString Company(TDataNode *node)
    {
        return node->DataSet()->FieldByName(QStringLiteral("Company"))->AsString();
    }
};

} // namespace

TEST_F(PatternBookButtonTest, TheButtonPicksASampleIntoTheEditedRecord)
{
    TDataNode *node = OpenNode("Customers");
    ASSERT_NE(node, nullptr);
    TDataSet *ds = node->DataSet();
    ds->First();

    // No samples yet: the button is there but off.
    bool visible = false;
    bool enabled = true;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        visible = dialog->actPatBook->isVisible();
        enabled = dialog->actPatBook->isEnabled();
        dialog->reject();
    });
    EXPECT_FALSE(ExecuteEditDialog(bus.get(), node, false));
    EXPECT_TRUE(visible);
    EXPECT_FALSE(enabled);

    // The first customer becomes a sample; the second one is edited.
    const QString sample = Company(node);
    node->SetRecordDefaults();
    ASSERT_TRUE(node->HasPatternFile());
    ds->Next();
    const QString own = Company(node);
    ASSERT_NE(own, sample);

    // The look-up window: the book's bus, its samples shown, the first one picked.
    QString askedTitle;
    bus->OnNeedHandBook = [&](TObject *sender) {
        auto *book = dynamic_cast<THandbook *>(sender);
        ASSERT_NE(book, nullptr);
        askedTitle = book->GetTitle();
        std::unique_ptr<TDatabus> lookup(
            TDatabus::CreateFromFile(nullptr, true, book->GetLocalFile()));
        ASSERT_TRUE(lookup);
        lookup->Open();
        TDataNode *samples = lookup->GetFirstDataNode();
        ASSERT_NE(samples, nullptr);
        samples->Open();
        lookup->SelectNode(samples);
        book->SetHandbookBus(lookup.get());
        book->ApplyPicks();
        book->SetRunResult(1);
        book->SetHandbookBus(nullptr);
    };
    QString inDialog;
    WhenModal<TEditDialog>([&](TEditDialog *dialog) {
        enabled = dialog->actPatBook->isEnabled();
        dialog->actPatBook->trigger();
        inDialog = Company(node);
        // Closed without saving: the close question is answered No.
        prompts->Answers.push_back({kPromptNo});
        dialog->reject();
    });
    EXPECT_FALSE(ExecuteEditDialog(bus.get(), node, false));
    bus->OnNeedHandBook = nullptr;
    EXPECT_TRUE(enabled);
    EXPECT_EQ(askedTitle, QStringLiteral("Pattern Book - ") + node->DisplayLabel());
    EXPECT_EQ(inDialog, sample);
    EXPECT_EQ(Company(node), own) << "the dialog closed without saving";
}
