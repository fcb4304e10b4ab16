/*
 * Connects text size commands and window-wide keys to the parts of a main window. Menu entries and
 * size keys both end in ChangeFontSize, which picks its target from the control that has the focus
 * at that moment. No state is kept here: the focus, the split, the jump combo and the folder bar
 * are looked up when a command runs, so each may be missing and is tested first. The menu actions
 * carry no shortcuts of their own; the keys belong to separate actions that WindowKey adds to the
 * window.
 */
#include "lumivane/mainwin/window_shortcuts.h"

#include "lumivane/controls/split_panel.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/control_helpers.h"
#include "lumivane/mainwin/jump_combo.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/side_bar.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>

#include <functional>

namespace {

constexpr int kLexTextSize = 299;
constexpr int kLexIncrease = 300;
constexpr int kLexDecrease = 301;
constexpr int kLexNormal = 302;

// The focused control of the window, or null.
QWidget *FocusedControl(TKestrom *window)
{
    // The window itself does not count. isAncestorOf stays within one window, so focus in a
    // separate dialog gives null even when the dialog's parent is this window.
    QWidget *focused = QApplication::focusWidget();
    return focused && focused != window && window->isAncestorOf(focused) ? focused : nullptr;
}

// Searches from the widget itself up through its parents and returns the nearest one of type T, or
// null at the top.
template <class T>
T *Enclosing(QWidget *widget)
{
    for (QWidget *w = widget; w; w = w->parentWidget())
        if (auto *found = dynamic_cast<T *>(w)) return found;
    return nullptr;
}

QAction *WindowKey(TKestrom *window, const char *name, const QList<QKeySequence> &keys,
                   std::function<void()> run)
{
    auto *action = new QAction(window);
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    // Having the window as parent is not enough: a shortcut can fire only once its action has been
    // added to a widget or menu.
    window->addAction(action);
    // With the window as receiver the connection ends when the window is destroyed, so run is not
    // called with a dead window pointer.
    QObject::connect(action, &QAction::triggered, window,
                     [run = std::move(run)] { RunGuarded([&] { run(); }); });
    return action;
}

// Both panels, the master alone, the detail alone, and both again.
void CyclePanels(TKestrom *window)
{
    TSplitPan *split = window->MainSplitPan();
    if (!split) return;
    const TSplitPanels shown = split->Windows();
    const bool reverse = window->MainDataBus()->Style()->MainPanel()->Reverse();
    // Windows() is compared with the side the master occupies, which is spSecond when the panels
    // are reversed. The arguments given to ShowPanels are the same in both arrangements.
    TSplitPanels master = reverse ? spSecond : spFirst;
    if (shown == spBoth)
        window->ShowPanels(spFirst);
    else if (shown == master)
        window->ShowPanels(spSecond);
    else
        window->ShowPanels(spBoth);
}

// Focus leaves the folder bar for the data views, or goes to the folder bar.
void ToggleFolderBarFocus(TKestrom *window)
{
    auto *bar = window->findChild<TSideBar *>();
    QWidget *focused = QApplication::focusWidget();
    if (bar && focused && (focused == bar || bar->isAncestorOf(focused))) {
        window->FocusActiveView();
        return;
    }
    // A bar that is hidden, disabled or takes no focus leaves the focus where it is.
    if (bar && bar->isVisible() && bar->focusPolicy() != Qt::NoFocus && bar->isEnabled())
        bar->setFocus();
}

} // namespace

bool CanChangeFontSize(TKestrom *window)
{
    return window->MainDataBus()->IsActive() && FocusedControl(window);
}

void ChangeFontSize(TKestrom *window, int step)
{
    QWidget *control = FocusedControl(window);
    if (!control) return;
    // The grid is looked for before the form, so a grid inside a duty form changes its own font
    // and the form keeps its size.
    if (auto *grid = Enclosing<TMonoGrid>(control)) {
        grid->ZoomFont(step);
    } else if (auto *form = Enclosing<TDutyForm>(control)) {
        form->ChangeFontSize(step);
    } else if (step > 0) {
        EnlargeControlFont(control);
    } else if (step < 0) {
        ShrinkControlFont(control);
    } else {
        // Normal takes only the point size from the application font; family, weight and style of
        // the control stay.
        QFont font = control->font();
        font.setPointSizeF(QApplication::font().pointSizeF());
        control->setFont(font);
    }
}

void AddFontSizeMenu(TKestrom *window, QMenu *viewMenu)
{
    QMenu *sizes = viewMenu->addMenu(LexiconText(kLexTextSize));
    sizes->setObjectName(QStringLiteral("mi_FontSize"));
    const struct {
        const char *name;
        int caption;
        int step;
    } items[] = {{"mi_IncFont", kLexIncrease, 1},
                 {"mi_DecFont", kLexDecrease, -1},
                 {"mi_DefFont", kLexNormal, 0}};
    QList<QAction *> actions;
    for (const auto &item : items) {
        QAction *action = sizes->addAction(LexiconText(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        const int step = item.step;
        QObject::connect(action, &QAction::triggered, window,
                         [window, step] { RunGuarded([&] { ChangeFontSize(window, step); }); });
        actions << action;
    }
    // Captures the action pointers by value, since the lambda outlives this call. The submenu's
    // own entry and its three commands share one state.
    const auto update = [window, sizes, actions] {
        const bool enabled = CanChangeFontSize(window);
        sizes->menuAction()->setEnabled(enabled);
        for (QAction *action : actions) action->setEnabled(enabled);
    };
    // The View menu has to refresh the state too: a disabled submenu cannot be opened, so its own
    // aboutToShow would never come to enable it again.
    QObject::connect(viewMenu, &QMenu::aboutToShow, sizes, [update] { RunGuarded(update); });
    QObject::connect(sizes, &QMenu::aboutToShow, sizes, [update] { RunGuarded(update); });
}

// Meant to run once per window. A second call would register the same keys again, and Qt triggers
// neither of two actions whose shortcuts are ambiguous.
void InstallWindowShortcuts(TKestrom *window)
{
    // The text size keys are the window's even when nothing can change: they go no further.
    const auto sizeKey = [window](int step) {
        return [window, step] {
            if (CanChangeFontSize(window)) ChangeFontSize(window, step);
        };
    };
    // Ctrl+Equal is listed because plus often shares that key and would otherwise need Shift. The
    // keypad keys need sequences of their own, as they arrive with KeypadModifier.
    WindowKey(
        window, "IncFontKey",
        {QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
         QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus))},
        sizeKey(1));
    WindowKey(
        window, "DecFontKey",
        {QKeySequence(Qt::CTRL | Qt::Key_Minus),
         QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus))},
        sizeKey(-1));
    WindowKey(window, "DefFontKey",
              {QKeySequence(Qt::CTRL | Qt::Key_0), QKeySequence(Qt::CTRL | Qt::Key_QuoteLeft),
               QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_0))},
              sizeKey(0));
    // F4 takes the jump combo when the cool bar shows it; in the combo it is the combo's own
    // key (the key is the window's only while the combo has no focus).
    QAction *jump = WindowKey(window, "JumpComboKey", {QKeySequence(Qt::Key_F4)}, [window] {
        // The combo is asked for at each key press, so it may be created, hidden or removed after
        // the keys were installed.
        TJumpCombo *combo = window->JumpCombo();
        if (!combo || !combo->isVisible()) return;
        combo->setFocus();
        combo->selectAll();
    });
    // A disabled action does not claim its shortcut, so F4 reaches the combo or a child of it
    // while that has the focus. When the application loses the focus, now is null and the key is
    // enabled again.
    QObject::connect(
        qApp, &QApplication::focusChanged, jump, [window, jump](QWidget *, QWidget *now) {
            TJumpCombo *combo = window->JumpCombo();
            jump->setEnabled(!(combo && now && (now == combo || combo->isAncestorOf(now))));
        });
    WindowKey(window, "CyclePanelsKey", {QKeySequence(Qt::ALT | Qt::Key_Z)},
              [window] { CyclePanels(window); });
    WindowKey(window, "FolderBarKey", {QKeySequence(Qt::CTRL | Qt::Key_L)},
              [window] { ToggleFolderBarFocus(window); });
    // The balance moves only while both panels are shown; with one panel alone the key is taken
    // but has no effect.
    WindowKey(window, "BalanceLeftKey", {QKeySequence(Qt::ALT | Qt::Key_Left)}, [window] {
        if (window->MainSplitPan() && window->MainSplitPan()->Windows() == spBoth)
            window->MainSplitPan()->StepBalance(true);
    });
    WindowKey(window, "BalanceRightKey", {QKeySequence(Qt::ALT | Qt::Key_Right)}, [window] {
        if (window->MainSplitPan() && window->MainSplitPan()->Windows() == spBoth)
            window->MainSplitPan()->StepBalance(false);
    });
}
