/*
 * Checks a guard that follows the user's keys in a protected edit box with noise keys, while the
 * box keeps just what the user typed. A recording desktop notes what goes out as keyboard input.
 * The noise comes after the key, through the event loop, so the tests press a key, let events run
 * and then compare the boxes with the record.
 */
#include "lumivane/foundation_gui/keystroke_guard.h"

#include "lumivane/foundation/key_pipe.h"
#include "tests/key_input.h"
#include "tests/recording_desktop.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

class KeystrokeGuard : public ::testing::Test {
protected:
    KeystrokeGuard()
    {
        auto owned = std::make_unique<TRecordingDesktop>();
        owned->DeliverToFocus = true;
        // The raw pointer is taken before the move, since the scope owns the desktop from then on.
        m_desktop = owned.get();
        m_scope = std::make_unique<TDesktopScope>(std::move(owned));
        auto *layout = new QVBoxLayout(&m_form);
        m_box = new QLineEdit(&m_form);
        m_box->setObjectName(QStringLiteral("Protected"));
        m_other = new QLineEdit(&m_form);
        m_other->setObjectName(QStringLiteral("Other"));
        layout->addWidget(m_box);
        layout->addWidget(m_other);
        ProtectEditBox(m_box);
        m_form.show();
        QApplication::setActiveWindow(&m_form);
        // The program's own window, active on the desktop.
        m_desktop->Windows.append(TTopWindow{m_form.winId(), QStringLiteral("Form"), {}, 0});
        m_desktop->Active = m_form.winId();
        m_box->setFocus();
        QCoreApplication::processEvents();
        // Switched on last, once the window is active and the box has the focus, so that each test
        // starts from that state.
        GetAntiLogger()->SetEnabled(true);
    }

    // This body runs before the members are destroyed, so the guard is freed while the desktop and
    // the protected box still exist.
    ~KeystrokeGuard() override { FreeAntiLogger(); }

    static void settle()
    {
        // Handling one event can post another, so a single pass might stop before the noise has
        // gone out and come back.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    TRecordingDesktop *m_desktop = nullptr;
    std::unique_ptr<TDesktopScope> m_scope;
    QWidget m_form;
    QLineEdit *m_box = nullptr;
    QLineEdit *m_other = nullptr;
};

TEST_F(KeystrokeGuard, TheBoxKeepsExactlyTheUsersKeys)
{
    ASSERT_EQ(QApplication::focusWidget(), m_box);
    const QString typed = QStringLiteral("correct horse battery");
    for (QChar c : typed) {
        KeyClick(m_box, 0, {}, QString(c));
        settle();
    }
    EXPECT_EQ(m_box->text(), typed);
    // The noise went out as keyboard input and was swallowed by the box.
    EXPECT_FALSE(m_desktop->Typed.isEmpty());
    EXPECT_TRUE(m_other->text().isEmpty());
    EXPECT_FALSE(GetAntiLogger()->Sending());
}

TEST_F(KeystrokeGuard, NoNoiseOnceTheBoxHasLostTheFocus)
{
    ASSERT_EQ(QApplication::focusWidget(), m_box);
    KeyClick(m_box, 0, {}, QStringLiteral("a"));
    // The focus moves on before the noise follows the key.
    m_other->setFocus();
    settle();
    EXPECT_EQ(m_box->text(), QStringLiteral("a"));
    EXPECT_TRUE(m_other->text().isEmpty()) << m_other->text().toStdString();
    EXPECT_TRUE(m_desktop->Typed.isEmpty());
}

TEST_F(KeystrokeGuard, SwitchedOffTheGuardTypesNothing)
{
    GetAntiLogger()->SetEnabled(false);
    KeyClick(m_box, 0, {}, QStringLiteral("b"));
    settle();
    EXPECT_EQ(m_box->text(), QStringLiteral("b"));
    EXPECT_TRUE(m_desktop->Events.empty());
}

} // namespace
