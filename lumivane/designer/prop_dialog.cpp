/*
 * Wraps a TPropForm in a window with a tool bar, a scroll area and a status bar, and turns commit,
 * undo, copy and close into calls on that form. The form reports validity through OnValid and
 * OnInvalid; the handlers that showEvent installs set CanCommit, and UpdateCommit derives the
 * commit action's state from it. DoCommit stores the rows and closes with kModalOk, the one result
 * ShowPropertyDialog reports as true. A caller creates the dialog, sets the form's read-only and
 * instant state, rebuilds the rows and then shows it, because sizing and the validity check happen
 * while showing.
 */
#include "lumivane/designer/prop_dialog.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/kbd_menu.h"
#include "lumivane/controls/labels_status.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/foundation_gui/control_helpers.h"
#include "lumivane/foundation/environment.h"
#include "platform/desktop/keyboard_layouts.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QHelpEvent>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

LV_PUBLISHED(TPropDialog, TUHForm) {}

namespace {

constexpr int kModalOk = 1;
constexpr int kModalCancel = 2;
constexpr int kLexProperties = 45;
constexpr int kLexDoIt = 69;
constexpr int kLexUndo = 193;
constexpr int kLexCopy = 195;
constexpr int kLexClose = 72;
constexpr int kLexReadOnly = 255;
constexpr int kLexEditing = 257;

QToolButton *ToolButton(QToolBar *bar, const char *name, const QString &text)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QLatin1String(name));
    button->setText(text);
    button->setToolTip(text);
    button->setMinimumSize(30, 30);
    bar->addWidget(button);
    return button;
}

} // namespace

// Returns a reference to the one shared hook, so assigning through it changes the size that later
// AutoSize calls of any dialog use. Without a primary screen the default hook falls back to 1024 x
// 768.
std::function<QSize()> &TPropDialog::ScreenSizeHook()
{
    static std::function<QSize()> hook = [] {
        QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? screen->geometry().size() : QSize(1024, 768);
    };
    return hook;
}

TPropDialog::TPropDialog(TComponent *owner) : TUHForm(owner)
{
    setObjectName(QStringLiteral("PropDialog"));
    setMinimumHeight(160);
    resize(380, 258);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setIconSize(QSize(24, 24));
    m_commit = new QAction(LexiconText(kLexDoIt), this);
    m_commit->setObjectName(QStringLiteral("Commit"));
    m_commit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
    m_commit->setShortcutContext(Qt::WindowShortcut);
    addAction(m_commit);
    m_doIt = ToolButton(m_toolBar, "btDoIt", LexiconText(kLexDoIt));
    m_doIt->setDefaultAction(m_commit);
    m_undo = ToolButton(m_toolBar, "btUndo", LexiconText(kLexUndo));
    m_copy = new QAction(LexiconText(kLexCopy), this);
    m_copy->setObjectName(QStringLiteral("actCopy"));
    auto *copyButton = ToolButton(m_toolBar, "btCopy", LexiconText(kLexCopy));
    copyButton->setDefaultAction(m_copy);
    m_cancel = ToolButton(m_toolBar, "btCancel", LexiconText(kLexClose));
    if (ZQ) {
        m_commit->setIcon(ZQGlyphIcon(&TZQ::GetDoItGlyph));
        m_undo->setIcon(ZQGlyphIcon(&TZQ::GetUndoGlyph));
        m_copy->setIcon(ZQGlyphIcon(&TZQ::GetCopyGlyph));
        m_cancel->setIcon(ZQGlyphIcon(&TZQ::GetCancelGlyph));
    }
    // A button with a default action takes its icon from that action, so both places are checked.
    // When ZQ is null no icon was set above, and the buttons fall back to their text.
    for (QToolButton *b : {m_doIt, m_undo, copyButton, m_cancel})
        b->setToolButtonStyle(b->icon().isNull() &&
                                      (!b->defaultAction() || b->defaultAction()->icon().isNull())
                                  ? Qt::ToolButtonTextOnly
                                  : Qt::ToolButtonIconOnly);
    layout->addWidget(m_toolBar);

    m_scrollBox = new QScrollArea(this);
    m_scrollBox->setObjectName(QStringLiteral("ScrollBox"));
    m_scrollBox->setFrameShape(QFrame::NoFrame);
    m_scrollBox->setWidgetResizable(true);
    m_display = new QWidget;
    m_display->setObjectName(QStringLiteral("Display"));
    m_scrollBox->setWidget(m_display);
    m_display->installEventFilter(this);
    layout->addWidget(m_scrollBox, 1);

    m_status = new TStatusBox(this);
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->AddPanel(QStringLiteral("StatusPanel0"), 22);
    m_status->AddPanel(QStringLiteral("StatusPanel1"), 120);
    m_status->AddPanel(QStringLiteral("StatusPanel2"), 50);
    m_status->installEventFilter(this);
    layout->addWidget(m_status);

    m_form = new TPropForm(this);
    m_form->SetDisplay(m_display);
    m_layoutMenu = new TKBDMenu(this);

    m_scrollBox->verticalScrollBar()->setSingleStep(m_form->Margin);
    m_scrollBox->horizontalScrollBar()->setSingleStep(m_form->Margin);

    connect(m_commit, &QAction::triggered, this, [this] { RunGuarded([this] { DoCommit(); }); });
    connect(m_undo, &QToolButton::clicked, this,
            [this] { RunGuarded([this] { m_form->LoadAll(); }); });
    connect(m_copy, &QAction::triggered, this,
            [this] { RunGuarded([this] { m_form->CopyToClipboard(); }); });
    connect(m_cancel, &QToolButton::clicked, this, [this] { SetModalResult(kModalCancel); });
}

TPropDialog::~TPropDialog()
{
    // The form's rows go before the display they live in.
    delete m_form;
}

// Hiding the action is what blocks committing: CommitEnabled tests its visibility, so DoCommit
// also refuses when it is reached through Enter. Undo goes along with it; copy and close stay.
void TPropDialog::HideCommit()
{
    m_commit->setVisible(false);
    m_doIt->setVisible(false);
    HideUndo();
}

void TPropDialog::HideUndo()
{
    m_undo->setVisible(false);
    // A QToolBar controls an added widget's visibility through the wrapper action it made for that
    // widget, so hiding just the button would not last.
    for (QAction *a : m_toolBar->actions())
        if (m_toolBar->widgetForAction(a) == m_undo) a->setVisible(false);
}

void TPropDialog::HideCopy()
{
    m_copy->setVisible(false);
}

void TPropDialog::HideBars()
{
    m_toolBar->hide();
    m_status->hide();
}

void TPropDialog::EnableKeyPreview()
{
    if (Floating()) m_keyPreview = true;
}

bool TPropDialog::CommitEnabled() const
{
    return m_commit->isVisible() && Floating() && CanCommit;
}

void TPropDialog::UpdateCommit()
{
    m_commit->setEnabled(CommitEnabled());
    for (QAction *a : m_toolBar->actions())
        if (m_toolBar->widgetForAction(a) == m_doIt) a->setVisible(m_commit->isVisible());
}

void TPropDialog::DoCommit()
{
    // Checked again here because the Enter handling calls this directly, past the action's enabled
    // state.
    if (!CommitEnabled()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The guard below restores the cursor even when StoreAll throws. A throw also skips
    // SetModalResult, so the dialog stays open, with the rows before the failing one already
    // stored.
    struct TRestore {
        ~TRestore() { QApplication::restoreOverrideCursor(); }
    } restore;
    m_form->StoreAll();
    if (Floating()) SetModalResult(kModalOk);
}

// Keeps the height around the scroll box and exchanges the box's own height for the content's: at
// height 258 with a box of 200, content of 400 and a margin of 10, wanted is 258 + 400 - 200 + 10
// = 468. The form's Layout must have run, since the content sizes and control positions come from
// it.
void TPropDialog::AutoSize()
{
    const QSize screen = ScreenSizeHook()();
    if (!m_form->IsEmpty()) {
        const int frame = frameGeometry().height() - height();
        const int wanted =
            height() + m_form->ContentHeight - m_scrollBox->height() + m_form->Margin;
        // Both limits divide first, in integers: a 1024 x 768 screen gives 768 / 5 * 4 = 612 for
        // the height, window frame included, and 1024 / 4 * 3 = 768 for the width.
        const int limit = screen.height() / 5 * 4;
        if (wanted + frame > limit)
            resize(width(), limit - frame);
        else
            resize(width(), wanted);
        const int wantedWidth = m_form->MaxFixedRight() + 30;
        if (width() < wantedWidth) {
            const int widthLimit = screen.width() / 4 * 3;
            resize(qMin(wantedWidth, widthLimit), height());
        }
        if (StretchLastEdit && !m_form->Rows().empty())
            if (QWidget *last = m_form->Rows().back()->Control())
                if (qobject_cast<QLineEdit *>(last) || qobject_cast<QPlainTextEdit *>(last))
                    last->setMinimumHeight(last->height());
    }
    setMinimumWidth(m_form->ContentWidth);
}

// The order matters: the handlers must be in place before CheckValid, which calls one of them and
// so settles CanCommit, and UpdateCommit then applies it before the base class handles the event.
void TPropDialog::showEvent(QShowEvent *e)
{
    const bool readOnly = m_form->ReadOnly();
    // isVisibleTo is false only for a bar that was hidden explicitly, whatever the dialog's own
    // state, so HideBars keeps its effect.
    m_status->setVisible(m_status->isVisibleTo(this));
    if (QLabel *panel = m_status->Panel(0)) {
        // Zero width also turns off the keyboard layout menu, as the event filter tests the
        // panel's width before opening it.
        if (readOnly)
            panel->setFixedWidth(0);
        else
            panel->setText(LayoutLangAbbr());
    }
    // Handlers a caller has already set are kept, and such a caller has to maintain CanCommit
    // itself. A docked dialog skips this block; its rows are laid out when the display's width
    // changes.
    if (Floating()) {
        // The Do It action follows the rows as they are edited, not only as the dialog shows.
        if (!m_form->OnValid)
            m_form->OnValid = [this](TPropForm *) {
                CanCommit = !m_form->ReadOnly();
                UpdateCommit();
            };
        if (!m_form->OnInvalid)
            m_form->OnInvalid = [this](TPropForm *) {
                CanCommit = false;
                UpdateCommit();
            };
        m_form->Layout();
        if (!NoAutoSize) AutoSize();
    }
    m_form->CheckValid();
    if (QLabel *panel = m_status->Panel(1))
        panel->setText(LexiconText(readOnly ? kLexReadOnly : kLexEditing));
    UpdateCommit();
    TUHForm::showEvent(e);
}

void TPropDialog::closeEvent(QCloseEvent *e)
{
    m_form->ReleaseSample();
    TUHForm::closeEvent(e);
}

bool TPropDialog::ShowMiniHelp(QWidget *control)
{
    if (!control) return false;
    // The tool bar's buttons have the program's own mini help.
    if (control == m_toolBar || m_toolBar->isAncestorOf(control))
        return GetMiniHelp().ShowFor(control);
    // The configuration's text stored under the row's (or control's) section and key.
    QString section, key;
    // GetHelpKeys fills section and then key, while the hook takes the key first. Without a hook,
    // or for a control in the display that no row claims, there is no text.
    if (!ConfigMemoHook || !m_form->GetHelpKeys(control, section, key)) return false;
    QString text;
    try {
        text = ConfigMemoHook(key, section).trimmed();
    } catch (const std::exception &) {
        return false;
    }
    if (text.isEmpty()) return false;
    if (MiniHelpHook)
        MiniHelpHook(control, text);
    else
        ShowMiniHelpWindow(control, text);
    return true;
}

bool TPropDialog::event(QEvent *e)
{
    if (e->type() == QEvent::WhatsThis) {
        auto *help = static_cast<QHelpEvent *>(e);
        if (ShowMiniHelp(childAt(help->pos()))) {
            e->accept();
            return true;
        }
    }
    return TUHForm::event(e);
}

void TPropDialog::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
        QWidget *focus = QApplication::focusWidget();
        if (focus && isAncestorOf(focus) && ShowMiniHelp(focus)) {
            e->accept();
            return;
        }
    }
    if (m_keyPreview) {
        const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        QWidget *focus = QApplication::focusWidget();
        const bool onButton = qobject_cast<QAbstractButton *>(focus) != nullptr;
        // Shift+Enter commits even from a button; without Shift, Enter clicks a focused button and
        // commits elsewhere. The key is accepted even when DoCommit refuses, so it goes no
        // further.
        if (enter && ((e->modifiers() & Qt::ShiftModifier) || !onButton)) {
            e->accept();
            RunGuarded([this] { DoCommit(); });
            return;
        }
        if (enter && onButton) {
            e->accept();
            static_cast<QAbstractButton *>(focus)->click();
            return;
        }
        if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
            e->accept();
            SetModalResult(kModalCancel);
            return;
        }
    }
    TUHForm::keyPressEvent(e);
}

bool TPropDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The rows take the display's width: a dialog placed as a page of a wizard gets its width
    // only once it shows there, after its rows were laid out.
    if (watched == m_display && event->type() == QEvent::Resize) {
        // Row layout depends on the display's width and not on its height, so a change of height
        // alone is ignored.
        auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->size().width() != resize->oldSize().width()) m_form->Layout();
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == m_display && !m_form->HasFocus()) m_form->FocusFirst();
        if (watched == m_status) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            QLabel *panel = m_status->Panel(0);
            if (panel && panel->width() > 0 && panel->geometry().contains(mouse->pos()))
                m_layoutMenu->PopupAt(m_status->mapToGlobal(QPoint(0, 0)));
        }
    }
    // Enter on a button of the dialog reaches the key preview before the button.
    if (m_keyPreview && event->type() == QEvent::KeyPress && watched != this) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            keyPressEvent(key);
            // Once keyPressEvent has taken the key, returning true keeps it from the watched
            // widget, which would otherwise act on the same Enter again.
            return key->isAccepted();
        }
    }
    if (event->type() == QEvent::WhatsThis || event->type() == QEvent::QueryWhatsThis) return false;
    return TUHForm::eventFilter(watched, event);
}

// Sets the caption and the instance but builds no rows; the caller still has to call Rebuild. If a
// step throws, the dialog is deleted before the exception goes on.
TPropDialog *CreatePropertyDialog(const QString &caption, TObject *object, TComponent *owner)
{
    auto *dialog = new TPropDialog(owner);
    try {
        dialog->SetCaption(caption.isEmpty() ? LexiconText(kLexProperties) : caption);
        dialog->PropForm()->Instance = object;
    } catch (...) {
        delete dialog;
        throw;
    }
    return dialog;
}

bool ShowPropertyDialog(const QString &caption, TObject *object, bool readOnly, bool hideCommit,
                        TComponent *owner, bool instant, bool *applyToAll)
{
    TPropDialog *dialog = CreatePropertyDialog(caption, object, owner);
    struct TFree {
        TPropDialog *&d;
        ~TFree() { FreeFormSafely(d); }
    } free{dialog};
    // Read-only has to be set before Rebuild, because rows pick it up in Init and the apply-to-all
    // box is added only to an editable form.
    dialog->PropForm()->SetReadOnly(readOnly);
    dialog->PropForm()->Instant = instant;
    // DoCommit refuses from here on, so such a dialog does not end with kModalOk through it, even
    // if an instant form has stored changes.
    if (instant || readOnly || hideCommit) dialog->HideCommit();
    dialog->PropForm()->Rebuild(applyToAll);
    return dialog->ShowModal() == kModalOk;
}
