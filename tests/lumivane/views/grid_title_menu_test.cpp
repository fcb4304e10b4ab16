// The pop-up menu of the record grid's column titles: its items and separators, which of them
// the column, the node and the field's rights allow, and what Hide, Show All, Edit Caption,
// Copy and Delete do to the node's fields.

#include "grid_fixture.h"

#include "lumivane/controls/collector.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/color_scheme.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/views/grid_title_menu.h"
#include "platform/gui/menus.h"
#include "tests/screenshots.h"

#include <QClipboard>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

namespace {

// Numbers under which the prompter double records what Delete shows: first the question, then the
// refusal if the node may not remove the field.
constexpr int kMsgRemoveField = 50097;
constexpr int kMsgCannotRemove = 50035;

// Most tests skip the mouse: they call Prepare with a column, which sets the items' states, and
// then click an item. The prompter double stands in for message boxes, and AnswerInput serves the
// caption dialog.
class GridTitleMenuTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        // If this fails, GoogleTest skips the test body, so no test runs with the menu pointer
        // still null.
        ASSERT_TRUE(m_node->MakeFieldsPersistent());
        Settle();
        m_prompts = TPrompterDouble::Install();
        // The user may remove the fields.
        for (const char *name : {"id", "name", "qty"}) Ext(name)->Permission()->Remove()->Grant();
        // The grid's own menu, borrowed and not deleted here.
        menu = m_grid->TitleMenu();
    }
    void TearDown() override
    {
        TPrompterDouble::Uninstall();
        GridTest::TearDown();
    }
    /// A left press and release on the title of the column.
    void PressTitle(int column)
    {
        const QPoint at = TitlePoint(column);
        QMouseEvent press(QEvent::MouseButtonPress, at, m_grid->viewport()->mapToGlobal(at),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_grid->viewport(), &press);
        // The button state of a release describes what is still held afterwards, hence NoButton
        // here where the press has LeftButton.
        QMouseEvent release(QEvent::MouseButtonRelease, at, m_grid->viewport()->mapToGlobal(at),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_grid->viewport(), &release);
    }
    QPoint TitlePoint(int column) const
    {
        // The middle of the title keeps the point away from the column's borders, and a height of
        // 3 keeps it near the top of the title row.
        return QPoint(m_grid->CellRect(column, 0).center().x(), 3);
    }
    QStringList Columns() const
    {
        QStringList names;
        // Follows the grid's column order. A column without a field adds an empty text, so the
        // positions in the list still match the columns.
        for (int c = 0; c < m_grid->FieldCount(); ++c)
            names << (m_grid->Fields(c) ? m_grid->Fields(c)->FieldName() : QString());
        return names;
    }
    TFieldExt *Ext(const char *name) const
    {
        // For fields known to exist; the Delete test asks FindField instead when the field may be
        // gone.
        return FieldExtOf(DataSet()->FieldByName(QLatin1String(name)));
    }
    /// Answers the next one-line input with the text (OK), or cancels it (null text).
    static void AnswerInput(const QString *text, QString *caption = nullptr,
                            QString *prompt = nullptr)
    {
        // Must be called before the click that opens the dialog, which blocks until it is
        // answered. The lambda copies the pointers and not the strings, so text, caption and
        // prompt have to live until that click returns.
        QTimer::singleShot(0, [=] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            if (caption) *caption = dialog->windowTitle();
            if (prompt) *prompt = dialog->findChild<QLabel *>(QStringLiteral("Prompt"))->text();
            // A null pointer means Cancel, while a pointer to an empty string means OK with
            // nothing typed. The tests need both cases.
            if (!text) {
                dialog->reject();
                return;
            }
            dialog->findChild<QLineEdit *>(QStringLiteral("Value"))->setText(*text);
            dialog->findChild<QPushButton *>(QStringLiteral("OK"))->click();
        });
    }

    TPrompterDouble *m_prompts = nullptr;
    TGridTitleMenu *menu = nullptr;
};

} // namespace

TEST_F(GridTitleMenuTest, ItemsStandInOrderWithTheirSeparators)
{
    QStringList captions;
    TMenuItem *root = menu->Items();
    // Separators are items too and report "-" as their caption, so one list checks eight commands
    // and five separators in a single comparison.
    for (int i = 0; i < root->Count(); ++i) captions << root->Items(i)->Caption();
    const QStringList expected{LexiconText(221),
                               "-",
                               LexiconText(306),
                               "-",
                               LexiconText(158),
                               LexiconText(101),
                               "-",
                               LexiconText(384),
                               LexiconText(195),
                               "-",
                               LexiconText(157),
                               "-",
                               LexiconText(45)};
    EXPECT_EQ(captions, expected);
    // The order above is compared through lexicon numbers and would hold for any wording; these
    // lines fix the words themselves, without the hotkey mark.
    EXPECT_EQ(StripHotkey(menu->HideItem()->Caption()), QStringLiteral("Hide"));
    EXPECT_EQ(StripHotkey(menu->ShowAllItem()->Caption()), QStringLiteral("Show All"));
    EXPECT_EQ(StripHotkey(menu->EditCaptionItem()->Caption()), QStringLiteral("Edit Caption"));
}

TEST_F(GridTitleMenuTest, ItemsAreEnabledByTheColumnTheNodeAndTheRights)
{
    // Filled by position, both in the states lambda and in the table, so a new member must be
    // added at the same place in all of them.
    struct State {
        bool sort, scheme, hide, showAll, caption, copy, remove;
    };
    const auto states = [this] {
        return State{menu->SortItem()->Enabled(),        menu->ColorSchemeItem()->Enabled(),
                     menu->HideItem()->Enabled(),        menu->ShowAllItem()->Enabled(),
                     menu->EditCaptionItem()->Enabled(), menu->CopyItem()->Enabled(),
                     menu->DeleteItem()->Enabled()};
    };
    // The cases run in order on one grid, and their changes pile up. "node not sortable" expects
    // Delete to be off because the case before it denied the remove right, and the title press of
    // the second case is what keeps Sort on in the fourth.
    struct Case {
        const char *name;
        std::function<void()> arrange;
        int column;
        State expected;
    } cases[] = {
        {"no title pressed yet", [] {}, 1, {false, true, true, true, true, true, true}},
        {"a title was pressed",
         [&] { PressTitle(2); },
         1,
         {true, true, true, true, true, true, true}},
        {"no column", [] {}, -1, {false, false, false, true, false, false, false}},
        {"remove right denied",
         [&] { Ext("name")->Permission()->Remove()->Deny(); },
         1,
         {true, true, true, true, true, true, false}},
        {"node not sortable",
         [&] { m_node->Data()->Permission()->Sort()->Deny(); },
         1,
         {false, true, true, true, true, true, false}},
        {"node closed",
         [&] { m_node->Close(); },
         1,
         {false, false, false, true, false, false, false}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The states are worked out here, so it has to follow the arrangement. Column -1 stands
        // for no column and leaves Show All as the one enabled item in the table.
        menu->Prepare(c.column);
        const State s = states();
        // Compared one by one, so that a failure names the item while the trace names the case.
        EXPECT_EQ(s.sort, c.expected.sort);
        EXPECT_EQ(s.scheme, c.expected.scheme);
        EXPECT_EQ(s.hide, c.expected.hide);
        EXPECT_EQ(s.showAll, c.expected.showAll);
        EXPECT_EQ(s.caption, c.expected.caption);
        EXPECT_EQ(s.copy, c.expected.copy);
        EXPECT_EQ(s.remove, c.expected.remove);
        // Properties, like Copy, needs only a field (and the program's property dialog).
        EXPECT_EQ(menu->PropertiesItem()->Enabled(),
                  c.expected.copy && bool(DialogServices().ShowPropertyDialog));
    }
}

TEST_F(GridTitleMenuTest, HideTakesTheColumnAwayAndShowAllBringsItBack)
{
    ASSERT_EQ(Columns(), (QStringList{"id", "name", "qty"}));
    menu->Prepare(1);
    menu->HideItem()->Click();
    EXPECT_EQ(Columns(), (QStringList{"id", "qty"}));
    // Hiding clears the field's visibility and leaves the field in the data set, which is why Show
    // All can bring the column back.
    EXPECT_FALSE(DataSet()->FieldByName(QStringLiteral("name"))->Visible());
    // Column 0 is "id", not the hidden field: Show All does not depend on the column it is opened
    // for.
    menu->Prepare(0);
    menu->ShowAllItem()->Click();
    EXPECT_EQ(Columns(), (QStringList{"id", "name", "qty"}));
}

TEST_F(GridTitleMenuTest, EditCaptionRenamesTheLabelWithANonEmptyAnswer)
{
    TField *name = DataSet()->FieldByName(QStringLiteral("name"));
    const QString before = name->DisplayLabel();
    // Prepared once for the whole test; the three caption edits and the Copy at the end all work
    // on this column.
    menu->Prepare(1);
    QString caption;
    QString prompt;
    // Its address is not null, so AnswerInput presses OK with an empty text instead of cancelling.
    const QString empty;
    AnswerInput(&empty, &caption, &prompt);
    menu->EditCaptionItem()->Click();
    EXPECT_EQ(caption, m_node->DisplayLabel() + QStringLiteral(".name"));
    EXPECT_EQ(prompt, LexiconText(49));
    EXPECT_EQ(name->DisplayLabel(), before) << "an empty answer changes nothing";
    AnswerInput(nullptr);
    menu->EditCaptionItem()->Click();
    EXPECT_EQ(name->DisplayLabel(), before) << "Cancel changes nothing";
    const QString label = QStringLiteral("Part name");
    AnswerInput(&label);
    menu->EditCaptionItem()->Click();
    EXPECT_EQ(name->DisplayLabel(), label);
    // Copy puts the label on the clipboard.
    menu->CopyItem()->Click();
    EXPECT_EQ(QApplication::clipboard()->text(), label);
}

TEST_F(GridTitleMenuTest, DeleteAsksThenRemovesTheFieldOrSaysWhyItMayNot)
{
    // A label that differs from the field name shows which of the two the question quotes.
    DataSet()->FieldByName(QStringLiteral("qty"))->SetDisplayLabel(QStringLiteral("Quantity"));
    menu->Prepare(2);
    m_prompts->Answers = {{kPromptNo}};
    menu->DeleteItem()->Click();
    // Asserted, because the next line reads the first record and needs one to be there.
    ASSERT_EQ(m_prompts->Numbers(), std::vector<int>{kMsgRemoveField});
    EXPECT_EQ(m_prompts->Records[0].Arguments.value(0), QStringLiteral("Quantity"));
    EXPECT_EQ(Columns(), (QStringList{"id", "name", "qty"}));

    // The right is taken away while the menu is open: the node refuses.
    m_prompts->Records.clear();
    m_prompts->Answers = {{kPromptYes}};
    // Prepare is not called again, so the item stays enabled and the click gets as far as the
    // node, which then refuses.
    Ext("qty")->Permission()->Remove()->Deny();
    menu->DeleteItem()->Click();
    EXPECT_EQ(m_prompts->Numbers(), (std::vector<int>{kMsgRemoveField, kMsgCannotRemove}));
    EXPECT_NE(DataSet()->FindField(QStringLiteral("qty")), nullptr);

    Ext("qty")->Permission()->Remove()->Grant();
    // Emptied so that the numbers below come from this click alone.
    m_prompts->Records.clear();
    m_prompts->Answers = {{kPromptYes}};
    menu->Prepare(2);
    menu->DeleteItem()->Click();
    EXPECT_EQ(m_prompts->Numbers(), std::vector<int>{kMsgRemoveField});
    EXPECT_EQ(DataSet()->FindField(QStringLiteral("qty")), nullptr);
    EXPECT_EQ(Columns(), (QStringList{"id", "name"}));
}

TEST_F(GridTitleMenuTest, ARightClickOnATitleOpensTheMenuForItsColumn)
{
    // The picture taken below has the grid's size, and whatever part of the menu lies outside it
    // is cut off.
    m_grid->resize(420, 300);
    Settle();
    // Sort stays disabled until a title has been pressed, so without this left click the check of
    // the Sort item below would fail.
    PressTitle(1);
    const QPoint at = TitlePoint(1);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, m_grid->viewport()->mapToGlobal(at));
    QApplication::sendEvent(m_grid->viewport(), &event);
    Settle();
    QMenu *shown = menu->Handle();
    ASSERT_TRUE(shown->isVisible());
    EXPECT_EQ(menu->Column(), 1);
    EXPECT_TRUE(menu->SortItem()->Enabled());
    // The grid with the menu over it where it opened.
    QImage picture = m_grid->grab().toImage();
    // Grabbing the grid leaves out the menu, which is a window of its own, so it is grabbed
    // separately and painted in at its place.
    const QImage box = shown->grab().toImage();
    {
        // The inner block ends the painter before the picture is used again.
        QPainter painter(&picture);
        painter.drawImage(m_grid->mapFromGlobal(shown->pos()), box);
    }
    // Closed so that the visibility check after the second click cannot be met by this first
    // opening.
    shown->close();
    // A right click on a data cell is no title click.
    menu->Prepare(-1);
    const QPoint cell = m_grid->CellRect(2, 1).center();
    QContextMenuEvent onCell(QContextMenuEvent::Mouse, cell, m_grid->viewport()->mapToGlobal(cell));
    QApplication::sendEvent(m_grid->viewport(), &onCell);
    Settle();
    EXPECT_FALSE(shown->isVisible());
    // Still the -1 set before the click; a menu opened for the cell would have taken that cell's
    // column.
    EXPECT_EQ(menu->Column(), -1);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("grid_title_menu.png")));
}

// Color Scheme edits the column field's colour scheme in the collection editor, captioned with
// the field's label and the item's caption; what is added there is the field's scheme.
TEST_F(GridTitleMenuTest, ColorSchemeEditsTheFieldsSchemeInTheCollectionEditor)
{
    DataSet()->FieldByName(QStringLiteral("name"))->SetDisplayLabel(QStringLiteral("Part name"));
    auto *plain = dynamic_cast<TPlainExt *>(Ext("name"));
    ASSERT_NE(plain, nullptr);
    TColorScheme *scheme = plain->GetStyle()->ColorScheme();
    // Starting from an empty scheme, the two items counted at the end can only be those added in
    // the editor.
    ASSERT_EQ(scheme->Count(), 0);
    menu->Prepare(1);
    ASSERT_TRUE(menu->ColorSchemeItem()->Enabled());
    QString caption;
    // Starts as true so that the check below fails if the steps never got to read the action.
    bool doItShown = true;
    QStringList captions;
    // Capturing by reference is sound here because the click below does not return before the
    // editor closes, so the locals outlive the steps.
    QTimer::singleShot(0, [&] {
        auto *form = dynamic_cast<TCollector *>(QApplication::activeModalWidget());
        ASSERT_NE(form, nullptr) << "the collection editor is open";
        caption = form->windowTitle();
        doItShown = form->DoItAction()->isVisible();
        form->AddItem();
        form->AddItem();
        for (int i = 0; i < form->ObjList()->Count(); ++i)
            captions << form->ObjList()->Item(i)->text(0);
        form->close();
    });
    menu->ColorSchemeItem()->Click();
    EXPECT_EQ(caption, QStringLiteral("Part name - ") + StripHotkey(LexiconText(306)));
    EXPECT_FALSE(doItShown) << "the menu's editor has no Do It";
    EXPECT_EQ(captions.size(), 2);
    // value(1) gives an empty text if there is no second item, so a short list fails the check
    // instead of reading past its end. The number counts from one and has two digits.
    EXPECT_TRUE(captions.value(1).startsWith(QStringLiteral("02 - ")))
        << captions.join(u'|').toStdString();
    // The pointer was taken before the editor opened and its count went from 0 to 2, so the editor
    // works on the scheme itself and closing it keeps the items.
    EXPECT_EQ(scheme->Count(), 2) << "the items went into the field's own scheme";
}
