/*
 * Builds the clipboard, selection and default-value items of a menu, answers two program-wide keys
 * and registers mouse strokes. Cut, paste and select-all clicks become key events sent to the
 * active control; the other clicks act on a control, the selected node or the current field. Item
 * states are worked out afresh at each opening of the menu. The program-wide keys arrive through
 * an event filter on the application, which posts messages to the window or the focused widget.
 */
#include "lumivane/mainwin/edit_commands.h"

#include "lumivane/controls/edit_commands.h"
#include "lumivane/controls/gestures.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/clip_man.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

constexpr int kCaptionCut = 194;
constexpr int kCaptionPaste = 196;
constexpr int kCaptionColumn = 189;

// The text of an edit control, whether it is read-only and its selection.
struct TEditState {
    // Stays false for a widget of none of the three edit classes; the other flags then keep their
    // defaults and carry no meaning.
    bool IsEdit = false;
    bool ReadOnly = false;
    bool HasSelection = false;
    // Compares lengths, so it is also true for an empty text (0 equals 0): an empty edit gives no
    // reason of its own to enable Select All. With "ab" selected in "abc", 2 against 3 leaves it
    // false.
    bool AllSelected = false;
};

TEditState EditState(QWidget *widget)
{
    TEditState state;
    if (auto *line = qobject_cast<QLineEdit *>(widget)) {
        state.IsEdit = true;
        state.ReadOnly = line->isReadOnly();
        state.HasSelection = line->hasSelectedText();
        state.AllSelected = line->selectedText().size() == line->text().size();
    } else if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
        state.IsEdit = true;
        state.ReadOnly = plain->isReadOnly();
        state.HasSelection = plain->textCursor().hasSelection();
        // The selected text of a document has U+2029 where toPlainText has a line feed. The
        // strings can therefore differ for a full selection, but their lengths agree.
        state.AllSelected =
            plain->textCursor().selectedText().size() == plain->toPlainText().size();
    } else if (auto *rich = qobject_cast<QTextEdit *>(widget)) {
        state.IsEdit = true;
        state.ReadOnly = rich->isReadOnly();
        state.HasSelection = rich->textCursor().hasSelection();
        state.AllSelected = rich->textCursor().selectedText().size() == rich->toPlainText().size();
    }
    return state;
}

bool ClipboardHasText()
{
    const QMimeData *data = QApplication::clipboard()->mimeData();
    return data && data->hasText();
}

QAction *AddItem(QMenu *menu, QAction *before, const char *name, const QString &caption)
{
    auto *item = new QAction(caption, menu);
    item->setObjectName(QString::fromLatin1(name));
    // A null "before" appends the item at the end of the menu.
    menu->insertAction(before, item);
    return item;
}

// The bus's active control when it is a widget, else the focused widget.
QWidget *ActiveDataControl(TKestrom *window)
{
    TDatabus *bus = window->MainDataBus();
    // A hidden active control is passed over, so commands go to the widget that has the focus. The
    // result is null when there is no such widget either.
    if (auto *control = bus ? qobject_cast<QWidget *>(bus->GetActiveControl()) : nullptr)
        if (control->isVisible()) return control;
    return QApplication::focusWidget();
}

// Ahead of menus and shortcuts: the key presses the whole program answers alike.
class TAppShortcutFilter : public QObject {
public:
    explicit TAppShortcutFilter(TKestrom *window) : QObject(window), m_window(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        // Only keys for the window's own widgets, and each key once (the override goes first).
        auto *widget = qobject_cast<QWidget *>(watched);
        // A key pressed in a dialog or another top-level window is let through untouched.
        if (!widget || widget->window() != m_window) return false;
        auto *key = static_cast<QKeyEvent *>(event);
        if (event->type() == QEvent::ShortcutOverride) {
            if (!IsApplicationShortcut(key->key(), int(key->modifiers()))) return false;
            // An accepted override tells Qt not to match the key against shortcuts but to deliver
            // it as an ordinary key press. That press comes back to this filter and is acted on
            // below; acting here as well would carry out the command twice.
            event->accept();
            return true;
        }
        bool handled = false;
        RunGuarded([&] {
            handled = HandleApplicationShortcut(m_window, key->key(), int(key->modifiers()));
        });
        // True ends the delivery, so the focused widget does not see the key; false lets it
        // through.
        return handled;
    }

    static bool IsApplicationShortcut(int key, int modifiers)
    {
        // The mask drops the keypad flag: Alt with the keypad's Enter arrives as Alt plus keypad
        // and is reduced to Alt alone, which matches. Ctrl+Alt+Enter keeps two flags and does not
        // match.
        const int mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                      Qt::MetaModifier);
        return ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::AltModifier) ||
               (key == Qt::Key_Pause && mods == 0);
    }

private:
    QPointer<TKestrom> m_window;
};

} // namespace

bool HandleApplicationShortcut(TKestrom *window, int key, int modifiers)
{
    // The filter uses the same test for the override, so both steps agree on which keys are taken;
    // a direct caller is held to it too.
    if (!TAppShortcutFilter::IsApplicationShortcut(key, modifiers)) return false;
    if (key == Qt::Key_Pause) {
        PostWindowMessage(window, wmLockRequest);
        return true;
    }
    // Only Alt+Enter is left at this point. Without a focused widget the window itself receives
    // the request.
    QWidget *target = QApplication::focusWidget();
    PostWindowMessage(target ? static_cast<QObject *>(target) : window, wmShowInInspector);
    return true;
}

void InstallApplicationShortcuts(TKestrom *window)
{
    // The window is the filter's parent and deletes it; Qt drops a deleted filter from the
    // application by itself, so nothing has to be uninstalled.
    qApp->installEventFilter(new TAppShortcutFilter(window));
}

void SendEditCommand(TKestrom *window, int standardKey)
{
    QWidget *target = ActiveDataControl(window);
    if (!target) return;
    // The first binding of the platform stands for the command, for example Ctrl+X for Cut on
    // Windows. A command without a binding sends nothing.
    const QKeySequence keys =
        QKeySequence::keyBindings(QKeySequence::StandardKey(standardKey)).value(0);
    if (keys.isEmpty()) return;
    const QKeyCombination combination = keys[0];
    // The events may live on the stack because sendEvent delivers them before it returns and does
    // not take ownership. Sent straight to the target, they do not pass through shortcut matching,
    // so a menu shortcut with the same keys is not triggered.
    QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
    QApplication::sendEvent(target, &release);
}

void AddEditCommands(TKestrom *window, QMenu *menu, QAction *copy)
{
    QAction *cut = AddItem(menu, copy, "mi_Cut", LexiconText(kCaptionCut));
    // The list is read after Cut has gone in, so the index of Copy is current. From A, Copy, B the
    // menu becomes A, Cut, Copy, B: Copy has index 2 and "after" is B. All later items go in front
    // of B and so appear in the order of the code. If Copy is last, "after" is null and they are
    // appended.
    const QList<QAction *> items = menu->actions();
    QAction *after = items.value(items.indexOf(copy) + 1);
    QAction *paste = AddItem(menu, after, "mi_Paste", LexiconText(kCaptionPaste));
    QAction *selectAll = AddItem(menu, after, "mi_SelectAll", LexiconText(67));
    QAction *deselect = AddItem(menu, after, "mi_Deselect", LexiconText(205));
    QAction *invert = AddItem(menu, after, "mi_InvertSelector", LexiconText(68));
    invert->setVisible(false);
    menu->insertSeparator(after);
    QAction *setDefs = AddItem(menu, after, "mi_SetDefs", LexiconText(173));
    QAction *delDefs = AddItem(menu, after, "mi_DelDefs", LexiconText(174));
    QAction *setFieldDef = AddItem(menu, after, "mi_SetFieldDef", LexiconText(kCaptionColumn));
    QAction *delFieldDef = AddItem(menu, after, "mi_DelFieldDef", LexiconText(kCaptionColumn));
    menu->insertSeparator(after);

    QObject::connect(cut, &QAction::triggered, window, [window] {
        RunGuarded([window] { SendEditCommand(window, QKeySequence::Cut); });
    });
    QObject::connect(paste, &QAction::triggered, window, [window] {
        RunGuarded([window] { SendEditCommand(window, QKeySequence::Paste); });
    });
    QObject::connect(selectAll, &QAction::triggered, window, [window] {
        RunGuarded([window] { SendEditCommand(window, QKeySequence::SelectAll); });
    });
    QObject::connect(deselect, &QAction::triggered, window, [window] {
        RunGuarded([window] {
            QWidget *focused = QApplication::focusWidget();
            // One click clears one kind of selection: the active control is asked first, then the
            // focused widget, then a plain line edit, and the node's rows only when none of these
            // had anything to deselect.
            if (ControlDeselect(ActiveDataControl(window)) || ControlDeselect(focused)) return;
            if (auto *line = qobject_cast<QLineEdit *>(focused); line && line->hasSelectedText()) {
                line->deselect();
                return;
            }
            if (TDataNode *node = window->BusActions()->SelectedNode()) node->UnselectAllRows();
        });
    });
    QObject::connect(invert, &QAction::triggered, window, [window] {
        RunGuarded([window] {
            if (TDataNode *node = window->BusActions()->SelectedNode()) node->InvertSelection();
        });
    });
    QObject::connect(setDefs, &QAction::triggered, window, [window] {
        RunGuarded([window] {
            if (TDataNode *node = window->BusActions()->SelectedNode()) node->SetRecordDefaults();
        });
    });
    QObject::connect(delDefs, &QAction::triggered, window, [window] {
        RunGuarded([window] {
            if (TDataNode *node = window->BusActions()->SelectedNode()) node->ClearRecordDefaults();
        });
    });
    QObject::connect(setFieldDef, &QAction::triggered, window, [window] {
        RunGuarded([window] {
            if (TFieldExt *ext = window->MainDataBus()->GetCurrentFieldExt()) ext->TakeDefault();
        });
    });
    QObject::connect(delFieldDef, &QAction::triggered, window, [window] {
        RunGuarded([window] {
            if (TFieldExt *ext = window->MainDataBus()->GetCurrentFieldExt()) ext->ClearDefault();
        });
    });

    // Connected after the actions' own update, so that a menu without a node stays all off.
    QObject::connect(menu, &QMenu::aboutToShow, window, [=] {
        RunGuarded([=] {
            TDatabus *bus = window->MainDataBus();
            TDataNode *node = window->BusActions()->SelectedNode();
            if (!bus || !node) {
                // Covers the whole menu, including items added elsewhere, which this handler does
                // not enable again except for Copy. Visibility and captions stay as the last
                // opening left them.
                for (QAction *item : menu->actions()) item->setEnabled(false);
                return;
            }
            // The changing items disappear only when the style tracks the read-only state and the
            // bus is read-only; without a style they stay visible.
            const bool shows =
                !(window->Style() && window->Style()->TrackReadOnly() && bus->GetReadOnly());
            QWidget *active = ActiveDataControl(window);
            QWidget *focused = QApplication::focusWidget();
            const TEditState edit = EditState(focused);
            cut->setVisible(shows);
            // The bus's active control and the focused widget can differ, so both are asked; the
            // edit state covers Qt's own edits. Cutting needs a selection and a writable text.
            cut->setEnabled(shows && (ControlCanCut(active) || ControlCanCut(focused) ||
                                      (edit.IsEdit && edit.HasSelection && !edit.ReadOnly)));
            // Not tied to "shows", since copying changes nothing and stays possible in a read-only
            // bus.
            copy->setEnabled(ControlCanCopy(active) || ControlCanCopy(focused) ||
                             (edit.IsEdit && edit.HasSelection) ||
                             (window->ClipMan() && window->ClipMan()->CanCopy()));
            paste->setVisible(shows);
            paste->setEnabled(shows && (ControlCanPaste(active) || ControlCanPaste(focused) ||
                                        (edit.IsEdit && !edit.ReadOnly && ClipboardHasText())));
            selectAll->setEnabled(ControlCanSelectAll(active) || ControlCanSelectAll(focused) ||
                                  (edit.IsEdit && !edit.AllSelected));
            deselect->setEnabled(ControlCanDeselect(active) || ControlCanDeselect(focused) ||
                                 (edit.IsEdit && edit.HasSelection) ||
                                 (node && (node->HasMarkedRows() || node->AllSelected())));
            invert->setVisible(false);
            invert->setEnabled(node && node->HasMarkedRows());
            setDefs->setVisible(shows);
            delDefs->setVisible(shows);
            setDefs->setEnabled(shows && node && node->AnyFieldAcceptsDefault() && node->HasData());
            delDefs->setEnabled(shows && node && node->HasRecordDefaults());
            setFieldDef->setVisible(shows);
            delFieldDef->setVisible(shows);
            TFieldExt *ext = bus->GetCurrentFieldExt();
            // Starts from the lexicon text each time, so labels do not pile up: for a field
            // labelled Price, ' "Price"' follows the text, and without a field the text stands
            // alone.
            QString caption = LexiconText(kCaptionColumn);
            if (ext && ext->Field())
                caption +=
                    QStringLiteral(" \"") + ext->Field()->DisplayLabel() + QStringLiteral("\"");
            setFieldDef->setText(caption);
            delFieldDef->setText(caption);
            // Builds on the states of the two record items, which therefore have to be set first.
            // A field default is offered only where the record item is on and the field itself
            // accepts one.
            setFieldDef->setEnabled(setDefs->isEnabled() && ext && ext->AcceptsDefault());
            delFieldDef->setEnabled(delDefs->isEnabled() && ext &&
                                    (ext->HasDefaultValue() || ext->HasDefaultParam()) &&
                                    !ext->IsDefaultFixed());
        });
    });
}

void RegisterGestures(TKestrom *window)
{
    TGestureManager *gestures = GetGestureManager();
    // A window set into another form leaves closing and locking to that form.
    if (window->Floating()) {
        gestures->AddGesture(QStringLiteral("UR"), window, cmdClose);
        gestures->AddGesture(QStringLiteral("DR"), window, cmdLock);
        gestures->AddGesture(QStringLiteral("DRD"), window, baDoIt);
    }
    gestures->AddGesture(QStringLiteral("UL"), window, baUp);
    gestures->AddGesture(QStringLiteral("U"), window, baFirst);
    gestures->AddGesture(QStringLiteral("D"), window, baLast);
    const struct {
        const char *Stroke;
        int Command;
    } columnSteps[] = {
        {"L", cmdPageLeft}, {"R", cmdPageRight}, {"cL", cmdFirstColumn}, {"cR", cmdLastColumn}};
    for (QWidget *grid : {static_cast<QWidget *>(window->DetailGrid())})
        if (grid)
            for (const auto &step : columnSteps)
                gestures->AddGestureFor(QString::fromLatin1(step.Stroke), window, step.Command,
                                        grid);
}
