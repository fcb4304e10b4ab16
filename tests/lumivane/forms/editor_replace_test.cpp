// Ctrl+J in the record form's editors over the demo customers: while editing, the word at the
// caret is expanded from the user's text heap; a browsing editor changes nothing.
#include "hosted_form_fixture.h"

#include "lumivane/foundation/folders.h"
#include "tests/text_heap_fixture.h"

#include <QLineEdit>

namespace {

class EditorReplaceTest : public HostedFormFixture {
protected:
    void SetUp() override
    {
        env.ProgramName = QStringLiteral("Lumivane");
        env.UserDataBase = heapDir.path() + QStringLiteral("/appdata");
        env.TempBase = heapDir.path() + QStringLiteral("/tmp");
        env.CurrentUserName = [] { return QStringLiteral("alice"); };
        QDir().mkpath(env.TempBase);
        SetFolderEnvironment(env);
        HostedFormFixture::SetUp();
        ASSERT_TRUE(WriteTextHeap(
            {{QStringLiteral("addr"), QStringLiteral("Main Street 1\r\nSpringfield")}}));
    }
    void TearDown() override
    {
        HostedFormFixture::TearDown();
        RestoreFolderEnvironment();
    }

    QTemporaryDir heapDir;
    TFolderEnvironment env;
};

} // namespace

TEST_F(EditorReplaceTest, CtrlJExpandsTheWordAtTheCaretWhileEditing)
{
    Bind(true);
    TBaseDbEdit *city = Editor("City");
    ASSERT_NE(city, nullptr);
    city->setFocus();
    city->setText(QStringLiteral("at addr"));
    city->setCursorPosition(7);
    KeyClick(city, Qt::Key_J, Qt::ControlModifier, QStringLiteral("\x0a"));
    // A one-line editor takes the first line of the text.
    EXPECT_EQ(city->text(), QStringLiteral("at Main Street 1"));
}

TEST_F(EditorReplaceTest, ABrowsingEditorChangesNothing)
{
    Bind(false);
    TBaseDbEdit *city = Editor("City");
    ASSERT_NE(city, nullptr);
    const QString before = city->text();
    city->setFocus();
    city->setCursorPosition(int(before.size()));
    KeyClick(city, Qt::Key_J, Qt::ControlModifier, QStringLiteral("\x0a"));
    EXPECT_EQ(city->text(), before);
}
