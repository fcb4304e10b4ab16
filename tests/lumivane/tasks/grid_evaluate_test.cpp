// F9 in the record grid's editor: the selected text runs as a script in the active bus and its
// result (or the error mark) takes its place and is stored in the field.

#include "tasks_fixture.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/views/grid_base.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/mono_grid_edit.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QApplication>
#include <QKeyEvent>

namespace {

// Drives a live grid over the parts rows with key events, then checks both the editor's text and
// the record's field. SetUp opens the node and brings its bus to the front before it builds the
// grid, so that F9 finds an active bus to run the script in. The tests open the editor with
// Return, type through Press, set a selection and send F9.
class GridEvaluateTest : public TaskTest {
protected:
    void SetUp() override
    {
        TaskTest::SetUp();
        // Rights are granted to the user at an interactive desktop.
        IsInteractive = true;
        Parts()->Open();
        TDatabusList *buses = GetDatabusList();
        ASSERT_NE(buses, nullptr);
        buses->Add(Bus());
        buses->BringToFront(Bus());
        ASSERT_TRUE(bool(RunScriptHook));
        m_grid = std::make_unique<TMonoGrid>(nullptr);
        m_grid->SetDataBus(Bus());
        m_grid->resize(360, 200);
        m_grid->SetDataSource(Parts()->DataSource());
        // The options are changed in a local copy, so dgEditing counts only once SetOptions hands
        // the set back.
        TDBGridOptions options = m_grid->Options();
        options.Include(dgEditing);
        m_grid->SetOptions(options);
        m_grid->show();
        m_grid->activateWindow();
        m_grid->setFocus();
        QApplication::processEvents();
        // Name() reads the field "name", so column 1 has to be the one that shows it.
        GridSelectColumn(m_grid.get(), 1);
    }
    void TearDown() override
    {
        // The grid points at the bus and at the node's data source, so it goes before either is
        // taken down.
        m_grid.reset();
        if (TDatabusList *buses = GetDatabusList()) buses->Remove(Bus());
        TaskTest::TearDown();
    }
    void Press(int key, const QString &text = QString())
    {
        // Once the cell editor is open it holds the focus and must get the keys; the grid stands
        // in when no widget has the focus. sendEvent returns after the key is handled, so callers
        // can check the result at once.
        QWidget *target = QApplication::focusWidget();
        if (!target) target = m_grid.get();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
    }
    TMonoGridEdit *Editor() const { return static_cast<TMonoGridEdit *>(m_grid->InplaceEditor()); }
    QString Name() const
    {
        return Parts()->DataSet()->FieldByName(QStringLiteral("name"))->AsString();
    }
    TDataNode *Parts() const { return const_cast<GridEvaluateTest *>(this)->TaskTest::Parts(); }

    std::unique_ptr<TMonoGrid> m_grid;
};

} // namespace

TEST_F(GridEvaluateTest, F9StoresTheResultOfTheSelectionOrTheErrorMark)
{
    struct Case {
        const char *typed;
        int selectFrom, selectLength;
        const char *stored;
    } cases[] = {
        {"2+3", 0, 3, "5"},
        {"x 6*7", 2, 3, "x 42"},
        {"1/0", 0, 3, "<<ERROR>>"},
        {"9*9", 0, 0, "9*9"}, // nothing selected: nothing runs
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        Press(Qt::Key_Return);
        ASSERT_TRUE(m_grid->EditorMode());
        Editor()->selectAll();
        // Key code 0 leaves only the text to act on; the first character replaces the selected old
        // content.
        for (QChar ch : QString::fromLatin1(c.typed)) Press(0, QString(ch));
        ASSERT_EQ(Editor()->text(), QString::fromLatin1(c.typed));
        // For "x 6*7", start 2 and length 3 select "6*7", so only that part becomes 42 and "x "
        // stays.
        Editor()->setSelection(c.selectFrom, c.selectLength);
        Press(Qt::Key_F9);
        EXPECT_EQ(Editor()->text(), QString::fromLatin1(c.stored));
        // Without a selection nothing is evaluated or stored, so the field is not compared with
        // the typed text.
        if (c.selectLength > 0)
            EXPECT_EQ(Name(), QString::fromLatin1(c.stored)) << "the field holds the result";
        EXPECT_TRUE(Prompts->Records.empty()) << "an evaluation error shows no message";
        Press(Qt::Key_Escape);
        Press(Qt::Key_Escape);
    }
}

TEST_F(GridEvaluateTest, F9ChangesNothingOnACellThatTakesNoTyping)
{
    Press(Qt::Key_Return);
    ASSERT_TRUE(m_grid->EditorMode());
    Editor()->selectAll();
    for (QChar ch : QStringLiteral("4+4")) Press(0, QString(ch));
    Editor()->selectAll();
    // Set only now, because the editor had to open and take the typing first.
    Parts()->SetReadOnly(true);
    Press(Qt::Key_F9);
    EXPECT_EQ(Editor()->text(), QStringLiteral("4+4"));
    Parts()->SetReadOnly(false);
}
