// More items of the record form's menus over the demo customers: the initial field of editing,
// equal widths, a memo to and from a file, and the items that hand over to the host.
#include "hosted_form_fixture.h"

#include "lumivane/forms/field_controls.h"
#include "lumivane/forms/form_menus.h"
#include "lumivane/forms/form_settings.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/node_style.h"
#include "tests/lumivane/model/scripted_task.h"
#include "platform/db/fields.h"

#include <QAction>
#include <QFile>
#include <QMenu>

namespace {

// A task the field runs when explored.
class TExploreTask : public TScriptedTask {
    LV_CLASS(TExploreTask)

public:
    explicit TExploreTask(TComponent *owner) : TScriptedTask(owner) {}
};

LV_PUBLISHED(TExploreTask, TProTask) {}

class FormMenuItemsTest : public HostedFormFixture {
protected:
    void TearDown() override
    {
        TDutyFormMenu::FileNamePicker = nullptr;
        HostedFormFixture::TearDown();
    }
    QAction *Item(const char *name) const { return form->Menus()->Item(QString::fromLatin1(name)); }
    void Focus(QWidget *editor)
    {
        editor->setFocus();
        QCoreApplication::processEvents();
    }
};

} // namespace

TEST_F(FormMenuItemsTest, InitialFieldTogglesTheFieldFirstFocusedWhenEditing)
{
    Bind(false);
    Focus(Editor("City"));
    form->Menus()->PrepareEditorMenu(Editor("City"));
    EXPECT_FALSE(Item("mi_InitialField")->isVisible()) << "only while editing";
    form->Unbind();

    Bind(true);
    TBaseDbEdit *city = Editor("City");
    ASSERT_NE(city, nullptr);
    Focus(city);
    TFormSetup *setup = FormSetupOf(node);
    setup->SetEditFieldIndex(-1);
    form->Menus()->PrepareEditorMenu(city);
    QAction *initial = Item("mi_InitialField");
    EXPECT_TRUE(initial->isVisible());
    EXPECT_TRUE(initial->isEnabled());
    EXPECT_FALSE(initial->isChecked());
    initial->trigger();
    EXPECT_EQ(setup->EditFieldIndex(), Field("City")->Index());
    form->Menus()->PrepareEditorMenu(city);
    EXPECT_TRUE(initial->isChecked());
    // Another field is not the initial one; toggling on the initial one clears it.
    Focus(Editor("Company"));
    form->Menus()->PrepareEditorMenu(Editor("Company"));
    EXPECT_FALSE(initial->isChecked());
    Focus(city);
    form->Menus()->PrepareEditorMenu(city);
    initial->trigger();
    EXPECT_EQ(setup->EditFieldIndex(), -1);
}

TEST_F(FormMenuItemsTest, EqualizeToPriorTakesThePreviousEditorsWidth)
{
    Bind(false);
    TBaseDbEdit *first = Editor("CustNo");
    TBaseDbEdit *contact = Editor("Contact");
    TBaseDbEdit *city = Editor("City");
    ASSERT_TRUE(first && contact && city);
    ASSERT_NE(contact->width(), city->width());
    Focus(city);
    form->Menus()->PrepareEditorMenu(city);
    QAction *equalize = Item("mi_EqualizeToPrior");
    ASSERT_TRUE(equalize->isEnabled());
    equalize->trigger();
    EXPECT_EQ(city->width(), contact->width());
    // The first editor has none before it.
    Focus(first);
    form->Menus()->PrepareEditorMenu(first);
    EXPECT_FALSE(equalize->isEnabled());
}

TEST_F(FormMenuItemsTest, MemoGoesToAFileAndComesBackFromAnother)
{
    node->StartEdit();
    Field("Notes")->SetAsString(QStringLiteral("First note\nsecond line"));
    Bind(false);
    auto *notes = form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Notes"));
    ASSERT_NE(notes, nullptr);
    // Browsing: the memo can be saved, not loaded.
    form->SetCurrentControl(notes);
    form->Menus()->PrepareEditorMenu(notes);
    ASSERT_TRUE(Item("mi_SaveToFile")->isVisible());
    EXPECT_TRUE(Item("mi_SaveToFile")->isEnabled());
    EXPECT_FALSE(Item("mi_LoadFromFile")->isVisible());
    const QString saved = dir.path() + QStringLiteral("/note.txt");
    QString title;
    TDutyFormMenu::FileNamePicker = [&](const QString &caption, const QString &, bool save) {
        title = caption;
        return save ? saved : QString();
    };
    Item("mi_SaveToFile")->trigger();
    EXPECT_EQ(title, Field("Notes")->DisplayLabel());
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), QStringLiteral("First note\nsecond line"));
    form->Unbind();
    node->CancelEdits();

    // Editing: a file's text becomes the memo's value.
    const QString other = dir.path() + QStringLiteral("/other.txt");
    QFile out(other);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Loaded from a file");
    out.close();
    TDutyFormMenu::FileNamePicker = [&](const QString &, const QString &, bool save) {
        return save ? QString() : other;
    };
    Bind(true);
    notes = form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Notes"));
    ASSERT_NE(notes, nullptr);
    form->SetCurrentControl(notes);
    form->Menus()->PrepareEditorMenu(notes);
    ASSERT_TRUE(Item("mi_LoadFromFile")->isVisible());
    Item("mi_LoadFromFile")->trigger();
    EXPECT_EQ(Field("Notes")->AsString(), QStringLiteral("Loaded from a file"));
    // A plain field has neither item.
    Focus(Editor("City"));
    form->Menus()->PrepareEditorMenu(Editor("City"));
    EXPECT_FALSE(Item("mi_SaveToFile")->isVisible());
    EXPECT_FALSE(Item("mi_LoadFromFile")->isVisible());
}

TEST_F(FormMenuItemsTest, PanelsAndExpandHandTheCommandToTheHost)
{
    Bind(false);
    form->Menus()->PrepareFormMenu();
    EXPECT_FALSE(Item("mi_Panels")->isVisible()) << "no host handler";
    EXPECT_TRUE(Item("mi_Expand")->isVisible());
    EXPECT_EQ(form->Menus()->FormMenu()->defaultAction(), Item("mi_Expand"));
    EXPECT_EQ(Item("mi_Expand")->isEnabled(), node->HasRecordAction());
    int tuned = 0;
    std::vector<std::pair<int, int>> expanded;
    form->OnTunePanels = [&](TDutyForm *) { ++tuned; };
    form->OnDblUp = [&](TDutyForm *, int a, int b) { expanded.emplace_back(a, b); };
    form->Menus()->PrepareFormMenu();
    ASSERT_TRUE(Item("mi_Panels")->isVisible());
    Item("mi_Panels")->trigger();
    Item("mi_Expand")->trigger();
    EXPECT_EQ(tuned, 1);
    EXPECT_EQ(expanded, (std::vector<std::pair<int, int>>{{0, 1}}));
    form->Unbind();
    Bind(true);
    form->Menus()->PrepareFormMenu();
    EXPECT_FALSE(Item("mi_Expand")->isVisible()) << "not while editing";
}

TEST_F(FormMenuItemsTest, ExploreRunsTheFieldsTaskAndNamesTheField)
{
    auto *task = new TExploreTask(bus.get());
    task->SetName(QStringLiteral("ExploreCity"));
    node->FindFieldExtByName(QStringLiteral("City"))->SetTask(fteOnExplore, task);
    Bind(false);
    // A field without the task has no item.
    Focus(Editor("Company"));
    form->Menus()->PrepareEditorMenu(Editor("Company"));
    EXPECT_FALSE(Item("mi_Explore")->isVisible());
    EXPECT_FALSE(Item("mi_HandBook")->isVisible()) << "no look-up task, and not editing";

    Focus(Editor("City"));
    form->Menus()->PrepareEditorMenu(Editor("City"));
    QAction *explore = Item("mi_Explore");
    ASSERT_TRUE(explore->isVisible());
    EXPECT_EQ(explore->text(),
              LexiconText(344) + QStringLiteral(": ") + Field("City")->DisplayLabel());
    ASSERT_TRUE(explore->isEnabled());
    explore->trigger();
    EXPECT_EQ(task->Runs, 1);
    // A task that cannot run now leaves the item off.
    task->Runnable = false;
    form->Menus()->PrepareEditorMenu(Editor("City"));
    EXPECT_TRUE(explore->isVisible());
    EXPECT_FALSE(explore->isEnabled());
}
