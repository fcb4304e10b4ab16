/*
 * Puts the main form into a full-screen state above other windows and back, and takes sets of hot
 * keys from the desktop. ShowShell keeps the form's earlier look in one static record and then
 * traps or frees the task-switch keys. Both trap routines hand their list to SetHotKeyAtoms, which
 * names marks by list position, so removal must use the same order as adding.
 */
#include "lumivane/foundation_gui/kiosk_lock.h"

#include "lumivane/foundation/key_services.h"
#include "platform/desktop/desktop_backend.h"
#include "platform/gui/forms.h"
#include "platform/system/os_error.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cerrno>

bool PrintScreenTrapped = false;

namespace {

// The main form's look before the lock. A null Form means that no lock is held, which is also the
// case once the form has been destroyed.
struct TKioskState {
    QPointer<QWidget> Form;
    Qt::WindowStates States;
    bool StaysOnTop = false;
};

TKioskState s_kiosk;

void setStaysOnTop(QWidget *form, bool on)
{
    const bool visible = form->isVisible();
    form->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) form->show(); // changing the flags hides the window
}

} // namespace

bool GlobalAtomExists(const QString &name)
{
    return DesktopBackEnd().MarkExists(name);
}

void SetHotKeyAtoms(bool remove, const QString &prefix, int key, const QList<unsigned> &modifiers)
{
    TDesktopBackEnd &desktop = DesktopBackEnd();
    if (remove) {
        for (qsizetype i = modifiers.size() - 1; i >= 0; --i) {
            const QString name = prefix + QString::number(i);
            // Positions without a mark are passed over, so removal also works after an add that
            // stopped half-way.
            if (!desktop.MarkExists(name)) continue;
            desktop.ReleaseHotKey(key, modifiers.at(i));
            desktop.DeleteMark(name);
        }
        return;
    }
    for (qsizetype i = 0; i < modifiers.size(); ++i) {
        const QString name = prefix + QString::number(i);
        // The mark comes before the grab, so a key that was taken can be found and released later.
        // A throw leaves the earlier positions marked and grabbed until a removal with the same
        // list.
        if (!desktop.AddMark(name))
            throw EOSError(ENOTSUP, SysErrorMessage(ENOTSUP) + QLatin1Char('\n') + name);
        if (!desktop.GrabHotKey(key, modifiers.at(i)))
            throw EOSError(EBUSY, SysErrorMessage(EBUSY) + QLatin1Char('\n') + name);
    }
}

void TrapTaskSwitch(bool remove)
{
    SetHotKeyAtoms(remove, QStringLiteral("ZQTaskSwitch"), vk::Tab,
                   {kKeyAlt, kKeyWin, kKeyAlt | kKeyShift});
}

void TrapPrintScreen(bool remove)
{
    SetHotKeyAtoms(remove, QStringLiteral("ZQPrintScreen"), vk::Snapshot,
                   {0u, kKeyAlt, kKeyShift, kKeyCtrl, kKeyWin, kKeyCtrl | kKeyShift});
    // Not reached when a grab throws, so the flag then keeps its earlier value.
    PrintScreenTrapped = !remove;
}

void ShowShell(bool visible)
{
    QWidget *form = Screen().MainForm();
    // A repeated lock call finds Form set and so does not overwrite the saved look with the
    // full-screen one.
    if (!visible && form && !s_kiosk.Form) {
        s_kiosk.Form = form;
        s_kiosk.States = form->windowState();
        s_kiosk.StaysOnTop = form->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        setStaysOnTop(form, true);
        form->setWindowState(form->windowState() | Qt::WindowFullScreen);
        form->activateWindow();
    } else if (visible && s_kiosk.Form) {
        QWidget *kiosk = s_kiosk.Form;
        kiosk->setWindowState(s_kiosk.States);
        setStaysOnTop(kiosk, s_kiosk.StaysOnTop);
        s_kiosk.Form = nullptr;
    }
    // The argument doubles as the remove flag: ending the lock releases the keys, starting it
    // grabs them.
    if (DesktopBackEnd().Available()) TrapTaskSwitch(visible);
    QCoreApplication::processEvents();
}
