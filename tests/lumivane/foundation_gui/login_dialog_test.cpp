// The login dialog as a user sees it: what has the focus, a locked user name, the remote form
// without the database, and a database name too long for the dialog.

#include "lumivane/foundation_gui/login_dialog.h"

#include "tests/layout_backend_double.h"
#include "tests/screenshots.h"

#include "lumivane/foundation/logins.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The tests pass the dereferenced temporary to the dialog, so the data is destroyed as soon as the
// constructor call ends, and the later checks see what the dialog itself holds.
std::unique_ptr<TDbLoginData> Data(const QString &database, const QString &user,
                                   bool readOnly = false)
{
    auto data = std::make_unique<TDbLoginData>();
    data->DatabaseName = database;
    data->UserName = user;
    data->UserNameReadOnly = readOnly;
    return data;
}

// Finds an edit by its object name, so renaming a widget in the dialog has to be followed here;
// the result is null when there is no such child.
QLineEdit *Edit(QWidget &dialog, const char *name)
{
    return dialog.findChild<QLineEdit *>(QString::fromLatin1(name));
}

// The focus is settled only once the window is active and its events have run, hence the
// activation and the event pass before a caller checks anything.
void Show(QWidget &dialog)
{
    dialog.show();
    dialog.activateWindow();
    QApplication::processEvents();
}

} // namespace

TEST(LoginDialog, TheFocusGoesWhereTheUserTypesFirst)
{
    // An empty name puts the focus on the user name and a filled one on the password. A read-only
    // name is disabled and cannot take the focus, so even an empty one leads to the password.
    struct {
        const char *User;
        bool ReadOnly;
        const char *Focused;
    } cases[] = {
        {"", false, "UserNameEdit"},
        {"clerk", false, "PasswordEdit"},
        {"", true, "PasswordEdit"},
    };
    for (const auto &c : cases) {
        TLoginDialog dialog(*Data(QStringLiteral("SHOP"), QString::fromLatin1(c.User), c.ReadOnly),
                            false);
        Show(dialog);
        EXPECT_EQ(QApplication::focusWidget(), Edit(dialog, c.Focused)) << c.User << c.ReadOnly;
        EXPECT_EQ(Edit(dialog, "UserNameEdit")->isEnabled(), !c.ReadOnly);
        EXPECT_EQ(Edit(dialog, "PasswordEdit")->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Edit(dialog, "PasswordEdit")->maxLength(), 31);
    }
}

TEST(LoginDialog, AShortDatabaseNameShowsWholeAndALongOneIsShortened)
{
    TLoginDialog plain(*Data(QStringLiteral("SHOP"), QStringLiteral("clerk")), false);
    Show(plain);
    auto *label = plain.findChild<QLabel *>(QStringLiteral("DatabaseLabel"));
    ASSERT_NE(label, nullptr);
    // The label pads the name with a blank on each side, which is why the long name below is
    // expected to end in a blank too.
    EXPECT_EQ(label->text(), QStringLiteral(" SHOP "));
    EXPECT_TRUE(SaveScreenshot(plain.grab(), QStringLiteral("login_dialog.png")));
    // Kept as the reference width, since a long name must not widen the dialog.
    const int width = plain.width();

    // The path has 24 + 120 + 14 = 158 characters, with the filler in the middle so that a cut
    // there leaves the file name whole.
    const QString longName = QStringLiteral("/srv/firebird/databases/") +
                             QString(120, QLatin1Char('x')) + QStringLiteral("/warehouse.fdb");
    TLoginDialog shortened(*Data(longName, QStringLiteral("clerk")), false);
    Show(shortened);
    label = shortened.findChild<QLabel *>(QStringLiteral("DatabaseLabel"));
    EXPECT_EQ(shortened.width(), width) << "the dialog keeps its width";
    // U+2026 is the ellipsis that marks the cut.
    EXPECT_TRUE(label->text().contains(QChar(0x2026))) << label->text().toStdString();
    EXPECT_TRUE(label->text().endsWith(QStringLiteral("warehouse.fdb "))) << "a path keeps its end";
    EXPECT_LE(label->geometry().right(), shortened.width() - 5);
    EXPECT_TRUE(SaveScreenshot(shortened.grab(), QStringLiteral("login_dialog_long_name.png")));
}

TEST(LoginDialog, TheRemoteFormHasNoDatabase)
{
    TLoginDialog dialog(*Data(QStringLiteral("ignored"), QStringLiteral("clerk")), true);
    Show(dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Remote Login"));
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("DatabaseLabel")), nullptr);
    EXPECT_EQ(dialog.findChild<QFrame *>(QStringLiteral("Separator")), nullptr);
    EXPECT_EQ(Edit(dialog, "UserNameEdit")->text(), QStringLiteral("clerk"));
    TLoginDialog database(*Data(QStringLiteral("SHOP"), QStringLiteral("clerk")), false);
    Show(database);
    // Without the database label and the separator the remote form needs less height for the same
    // user.
    EXPECT_LT(dialog.height(), database.height());
}

// With several keyboard layouts the dialog shows its indicator and types in US English with
// Caps Lock off; the user's layout comes back when it closes.
TEST(LoginDialog, TypesInEnglishAndRestoresTheLayoutOnClose)
{
    // Holds the back end that was in place before; it is put back at the end, after both dialogs
    // are gone, so that later tests do not run on the double.
    std::unique_ptr<TDesktopBackEnd> previous;
    TLayoutBackEndDouble *desktop =
        TLayoutBackEndDouble::Install(TLayoutBackEndDouble::UsRu(), previous);
    // Group 1 is the Russian layout and group 0 the English one, as the indicator's texts show.
    // Caps Lock starts on so that switching it off can be seen.
    desktop->Group = 1;
    desktop->CapsOn = true;
    {
        TLoginDialog dialog(*Data(QStringLiteral("SHOP"), QStringLiteral("clerk")), false);
        ASSERT_NE(dialog.LayoutIndicator(), nullptr);
        // The indicator is filled before the dialog is shown, and it still names the user's own
        // layout; the switch to English comes with showing.
        EXPECT_EQ(dialog.LayoutIndicator()->text(), QStringLiteral(" RU "));
        Show(dialog);
        EXPECT_EQ(desktop->Group, 0);
        EXPECT_FALSE(desktop->CapsOn);
        EXPECT_TRUE(dialog.LayoutIndicator()->isVisible());
        EXPECT_EQ(dialog.LayoutIndicator()->text(), QStringLiteral(" EN "));
        EXPECT_TRUE(SaveScreenshot(dialog.grab(), QStringLiteral("login_dialog_layouts.png")));
        dialog.reject();
        // The dialog object still exists here, so the layout comes back on closing and does not
        // wait for the destructor.
        EXPECT_EQ(desktop->Group, 1);
    }
    // One layout: no indicator and nothing switched.
    desktop->Layouts.clear();
    {
        TLoginDialog dialog(*Data(QStringLiteral("SHOP"), QStringLiteral("clerk")), false);
        Show(dialog);
        EXPECT_FALSE(dialog.LayoutIndicator()->isVisible());
        // Read just before closing, so the comparison covers the close alone: with nothing
        // switched there is nothing to restore.
        const int locks = desktop->Locks;
        dialog.accept();
        EXPECT_EQ(desktop->Locks, locks);
    }
    ReplaceDesktopBackEnd(std::move(previous));
}
