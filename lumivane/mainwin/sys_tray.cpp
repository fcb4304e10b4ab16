/*
 * Keeps a notification area icon for the owner form and leads from it back to the window or to the
 * program's end. SetEnabled(true) just sets a flag; the icon appears with the next UpdateIcon,
 * which also renews the tip. Restore and CloseFromTray both pass CanUseOwner and then
 * UnlockFromIdle before they touch the window. The icon object is made once and then hidden or
 * shown, with m_added telling which.
 */
#include "lumivane/mainwin/sys_tray.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation_gui/wait_dialog.h"
#include "lumivane/mainwin/idle_lock.h"
#include "platform/gui/forms.h"
#include "platform/gui/guarded.h"
#include "platform/gui/menus.h"

#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QStyle>
#include <QSystemTrayIcon>

std::function<bool()> TSysTray::TaskbarExists = [] {
    return QSystemTrayIcon::isSystemTrayAvailable();
};

QString TrayTipText(const QString &caption)
{
    return EllipsizeText(caption.trimmed(), 63);
}

LV_PUBLISHED(TSysTray, TComponent) {}

TSysTray::TSysTray(TComponent *owner) : TComponent(owner), m_menu(new QMenu)
{
    m_menu->setObjectName(QStringLiteral("TrayMenu"));
    m_openItem = m_menu->addAction(LexiconText(122));
    m_menu->addSeparator();
    m_closeItem = m_menu->addAction(LexiconText(72));
    // The handlers capture this without a context object; they end when the destructor deletes the
    // menu and its actions.
    QObject::connect(m_openItem, &QAction::triggered,
                     [this] { RunGuarded([this] { Restore(); }); });
    QObject::connect(m_closeItem, &QAction::triggered,
                     [this] { RunGuarded([this] { CloseFromTray(); }); });
    QObject::connect(m_menu, &QMenu::aboutToShow,
                     [this] { m_closeItem->setEnabled(CanUseOwner()); });
}

TSysTray::~TSysTray()
{
    RemoveIcon();
    // The icon refers to the menu without owning it, so it goes first and the menu is deleted
    // separately.
    delete m_icon;
    delete m_menu;
}

TForm *TSysTray::OwnerForm() const
{
    return dynamic_cast<TForm *>(Owner());
}

void TSysTray::SetEnabled(bool value)
{
    if (value == m_enabled) return;
    m_enabled = value;
    if (!value) RemoveIcon();
}

void TSysTray::UpdateIcon()
{
    TForm *form = OwnerForm();
    // TaskbarExists is replaceable and may be empty; calling an empty function would throw.
    if (!m_enabled || IsShuttingDown() || !form || !(TaskbarExists && TaskbarExists())) return;
    m_tip = TrayTipText(form->Caption());
    if (!m_icon) {
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
        m_icon = new QSystemTrayIcon(icon);
        m_icon->setContextMenu(m_menu);
        QObject::connect(m_icon, &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger)
                                 RunGuarded([this] { Restore(); });
                         });
    }
    m_icon->setToolTip(m_tip);
    if (!m_added) m_icon->show();
    m_added = true;
}

void TSysTray::RemoveIcon()
{
    if (!m_added) return;
    if (m_icon) m_icon->hide();
    m_added = false;
}

bool TSysTray::CanUseOwner() const
{
    if (IsShuttingDown()) return false;
    TForm *form = OwnerForm();
    if (!form || Screen().ActiveForm() == form) return true;
    // Only the window itself is open: no dialog stands in front of it.
    if (QApplication::activeModalWidget()) return false;
    // With the owner and one other floating form visible the count is 2 and the answer false. With
    // the owner hidden and one other form open it is 1, but still false.
    int shown = 0;
    for (int i = 0; i < Screen().FormCount(); ++i)
        if (Screen().Forms(i)->isVisible() && Screen().Forms(i)->Floating()) ++shown;
    return shown == 0 || (shown == 1 && form->isVisible());
}

bool TSysTray::UnlockFromIdle()
{
    if (!IsWindowHiddenByIdleLock()) return true;
    QString password;
    // Cancelling the password counts as not unlocked. The hidden flag stays as it is here; the
    // callers clear it after success.
    if (!InputPassword(password, QGuiApplication::applicationDisplayName())) return false;
    return CheckUnlockPassword(password);
}

void TSysTray::Restore()
{
    TForm *form = OwnerForm();
    // A modal dialog, or else another active form, is brought forward in place of the owner, and
    // no password is asked.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal->isVisible()) {
        modal->activateWindow();
        return;
    }
    if (TForm *active = Screen().ActiveForm(); active && active != form && active->isVisible()) {
        active->activateWindow();
        return;
    }
    if (!CanUseOwner() || !form) return;
    // Read before the flag is cleared below, since unlocking the program and rearming the idle
    // meter depend on the old value.
    const bool wasHidden = IsWindowHiddenByIdleLock();
    if (!UnlockFromIdle()) return;
    SetWindowHiddenByIdleLock(false);
    if (wasHidden) SetProgramLocked(false);
    form->showNormal();
    form->raise();
    form->activateWindow();
    ShowAllWaitDialogs();
    if (wasHidden) RearmIdleMeter();
}

void TSysTray::CloseFromTray()
{
    if (!CanUseOwner() || !UnlockFromIdle()) return;
    RemoveIcon();
    SetWindowHiddenByIdleLock(false);
    // Queued, so the form closes from the event loop after the menu's handler has returned; if the
    // form is destroyed first, the call is dropped.
    if (TForm *form = OwnerForm())
        QMetaObject::invokeMethod(
            form, [form] { form->close(); }, Qt::QueuedConnection);
    else
        QCoreApplication::quit();
}
