/*
 * Runs a modal wizard: pages stand in a stack, buttons lead through them, and handlers given with
 * each page do the work. The first showEvent appends the end page with the check text and sets
 * m_prepared; from then on PageChanged reacts. A move goes from a button through NextEligible and
 * GoTo to PageChanged, which sets the buttons by position and lets the page's OnEnter correct them
 * through PageValid or PageInvalid. DoItClick finishes, or applies and restarts when the settings
 * say persistent. The task adapter steers this path by disabling a page, since NextEligible skips
 * disabled pages.
 */
#include "lumivane/designer/wizard_dialog.h"

#include "lumivane/controls/flat_menu.h"
#include "lumivane/controls/text_printing.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/classes/collection.h"
#include "platform/gui/guarded.h"
#include "platform/gui/rtf_codec.h"
#include "platform/graphics/graphics.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextCursor>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

constexpr int kModalOk = 1;
constexpr int kModalCancel = 2;
constexpr int kNoPagesResult = 3;
constexpr int kMsgNoPages = 50010;
constexpr int kMsgCloseWizard = 50253;
constexpr int kMsgChoose = 50117;
constexpr int kMsgTaskProps = 50118;
constexpr int kMsgCheckTip = 50160;
constexpr int kCheckRuleLength = 170;

// The "&" makes the first letter the button's Alt key. Auto-default is off because Qt would
// otherwise let a plain Enter in a dialog press one of these buttons. The width given here lasts
// until LayoutButtons measures the text.
QPushButton *MakeButton(QWidget *parent, const char *name, int lexicon, int width)
{
    auto *button = new QPushButton(QStringLiteral("&") + LexiconText(lexicon), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(width, 34);
    button->setAutoDefault(false);
    return button;
}

/// The hourglass while a block runs.
struct THourglass {
    // Qt keeps override cursors on a stack, so each one set needs its restore; the destructor
    // provides it even when the block throws.
    THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~THourglass() { QApplication::restoreOverrideCursor(); }
};

} // namespace

QString WizardMessageText(int number)
{
    return GetPrompter()->CatalogueText(QString::number(number));
}

// The static is created on the first call, so the hook can be set during start-up whatever the
// order of initialisation. It is returned by reference to be assigned; while it is empty,
// closeEvent keeps no form.
std::function<bool(QWidget *)> &TWizardDlg::CanCacheFormHook()
{
    static std::function<bool(QWidget *)> hook;
    return hook;
}

LV_PUBLISHED(TWizardDlg, TUHForm) {}

// The root layout stacks help bar, page area and tool bar, and only the page area stretches. The
// tool bar has no layout of its own: LayoutButtons places the buttons by hand, and Prepare can add
// a banner below them.
TWizardDlg::TWizardDlg(TComponent *owner) : TUHForm(owner)
{
    setObjectName(QStringLiteral("WizardDlg"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    resize(527, 373);
    setMinimumSize(420, 280);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_helpBar = new QFrame(this);
    m_helpBar->setObjectName(QStringLiteral("HelpBar"));
    static_cast<QFrame *>(m_helpBar)->setFrameShape(QFrame::Panel);
    static_cast<QFrame *>(m_helpBar)->setFrameShadow(QFrame::Sunken);
    m_helpBar->setFixedHeight(42);
    m_helpBar->setAutoFillBackground(true);
    QPalette helpPalette = m_helpBar->palette();
    helpPalette.setColor(QPalette::Window, helpPalette.color(QPalette::Base));
    m_helpBar->setPalette(helpPalette);
    auto *helpLayout = new QHBoxLayout(m_helpBar);
    helpLayout->setContentsMargins(2, 2, 2, 2);
    m_glyph = new QLabel(m_helpBar);
    m_glyph->setObjectName(QStringLiteral("ZGlyph"));
    m_glyph->setFixedWidth(32);
    m_glyph->setAlignment(Qt::AlignCenter);
    m_tipBar = new QLabel(m_helpBar);
    m_tipBar->setObjectName(QStringLiteral("TipBar"));
    m_tipBar->setAlignment(Qt::AlignCenter);
    m_tipBar->setWordWrap(true);
    // As plain text, a "<" in a page title is shown and not read as markup.
    m_tipBar->setTextFormat(Qt::PlainText);
    helpLayout->addWidget(m_glyph);
    helpLayout->addWidget(m_tipBar, 1);
    m_helpBar->hide();
    root->addWidget(m_helpBar);

    auto *front = new QWidget(this);
    front->setObjectName(QStringLiteral("FrontPan"));
    auto *frontLayout = new QVBoxLayout(front);
    frontLayout->setContentsMargins(4, 4, 4, 4);
    m_formStack = new QStackedWidget(front);
    m_formStack->setObjectName(QStringLiteral("FormStack"));
    frontLayout->addWidget(m_formStack);
    root->addWidget(front, 1);
    // The initial page holds the check text until the first page reuses it.
    m_checkPage = new QWidget;
    m_checkPage->setObjectName(QStringLiteral("Default"));
    auto *checkLayout = new QVBoxLayout(m_checkPage);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    m_checkForm = new QTextEdit(m_checkPage);
    m_checkForm->setObjectName(QStringLiteral("CheckForm"));
    m_checkForm->setReadOnly(true);
    m_checkForm->setAcceptRichText(false);
    m_checkForm->setLineWrapMode(QTextEdit::NoWrap);
    m_checkForm->setFrameShape(QFrame::NoFrame);
    checkLayout->addWidget(m_checkForm);
    m_formStack->addWidget(m_checkPage);

    auto *toolFrame = new QFrame(this);
    toolFrame->setFrameShape(QFrame::Panel);
    toolFrame->setFrameShadow(QFrame::Sunken);
    m_toolBar = toolFrame;
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setFixedHeight(42);
    root->addWidget(m_toolBar);
    m_btnPrior = MakeButton(m_toolBar, "btnPrior", 59, 76);
    m_btnNext = MakeButton(m_toolBar, "btnNext", 61, 76);
    m_btnDoIt = MakeButton(m_toolBar, "btnDoIt", 69, 99);
    m_btnApply = MakeButton(m_toolBar, "btnApply", 70, 103);
    m_btnCancel = MakeButton(m_toolBar, "btnCancel", 72, 98);
    m_btnNext->setLayoutDirection(Qt::RightToLeft); // glyph on the right
    m_btnPrior->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_btnNext->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    m_btnDoIt->setIcon(style()->standardIcon(QStyle::SP_DialogApplyButton));
    m_btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    // Only a starting state: UpdateButtons sets the buttons from the page position once the dialog
    // is shown.
    m_btnPrior->setEnabled(false);
    m_btnDoIt->setEnabled(false);
    m_btnApply->setEnabled(false);
    m_btnApply->hide();
    const auto hint = [](QPushButton *b, const QString &keys) {
        b->setToolTip(CaptionWithShortCut(b->text(), keys));
    };
    hint(m_btnNext, QStringLiteral("Ctrl+Enter"));
    hint(m_btnDoIt, QStringLiteral("Ctrl+Enter"));
    hint(m_btnApply, QStringLiteral("Shift+Enter"));
    m_btnCancel->setToolTip(CaptionWithAltF4(m_btnCancel->text()));
    connect(m_btnPrior, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { PriorClick(); }); });
    connect(m_btnNext, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { NextClick(); }); });
    connect(m_btnDoIt, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { DoItClick(); }); });
    connect(m_btnApply, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { ApplyClick(); }); });
    connect(m_btnCancel, &QPushButton::clicked, this,
            [this] { RunGuarded([this] { CancelClick(); }); });
    // A switch of the stack's page arrives here however it was started. Adding the first page
    // emits the signal too, and PageChanged drops it because m_prepared is still false.
    connect(m_formStack, &QStackedWidget::currentChanged, this,
            [this](int index) { RunGuarded([this, index] { PageChanged(index); }); });
    m_glyph->setPixmap(style()->standardIcon(QStyle::SP_FileDialogInfoView).pixmap(32, 32));
    m_glyph->installEventFilter(this);
    // The glyph's menu: the check text copied or printed, and the support request.
    m_choicePM = new QMenu(this);
    m_choicePM->setObjectName(QStringLiteral("ChoicePM"));
    m_miCopy = m_choicePM->addAction(LexiconText(195), this, [this] {
        RunGuarded([this] {
            // A selection is copied alone; without one the whole check text goes to the clipboard.
            const QString selected = m_checkForm->textCursor().selectedText();
            QApplication::clipboard()->setText(selected.isEmpty() ? CheckText() : selected);
        });
    });
    m_miCopy->setObjectName(QStringLiteral("mi_Copy"));
    m_miPrint = m_choicePM->addAction(LexiconText(249), this, [this] {
        RunGuarded([this] {
            TStringList lines;
            lines.SetText(CheckText());
            const QFont font = m_checkForm->font();
            PrintTextLines(QString(), windowTitle(), lines, &font, 0, 0);
        });
    });
    m_miPrint->setObjectName(QStringLiteral("mi_Print"));
    m_choicePM->addSeparator();
    m_miSupportDlg = m_choicePM->addAction(LexiconText(199), this, [this] {
        RunGuarded([this] {
            if (FeedbackHook) FeedbackHook(this);
        });
    });
    m_miSupportDlg->setObjectName(QStringLiteral("mi_SupportDlg"));
    // The check text is filled when the end page opens, so the items are judged anew at each
    // popup; before that there is nothing to copy or print.
    connect(m_choicePM, &QMenu::aboutToShow, this, [this] {
        const bool text = !CheckText().isEmpty();
        m_miCopy->setEnabled(text);
        m_miPrint->setEnabled(text);
        m_miSupportDlg->setVisible(bool(FeedbackHook));
    });
    if (InfoKioskMode) setWindowFlag(Qt::FramelessWindowHint, true);
}

// A QLabel has no clicked signal, so the release of the left button is caught here and consumed.
bool TWizardDlg::eventFilter(QObject *watched, QEvent *e)
{
    if (watched == m_glyph && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
        RunGuarded([this] { GlyphClick(); });
        return true;
    }
    return TUHForm::eventFilter(watched, e);
}

void TWizardDlg::GlyphClick()
{
    if (InfoKioskMode) return;
    // The pages of this program bring no menus of their own: every page offers the glyph's.
    m_choicePM->popup(m_glyph->mapToGlobal(QPoint(0, m_glyph->height())));
}

// The stack and its pages are destroyed by the Qt base class, after m_pages and the other members
// of this class are gone. A currentChanged signal in that phase would enter PageChanged on a
// half-destroyed object, so the connection must be cut here.
TWizardDlg::~TWizardDlg()
{
    OnPageChanged = nullptr;
    // Stop page-change notifications while the stack's pages go.
    disconnect(m_formStack, nullptr, this, nullptr);
}

// The slots are copied and may be empty; each use here tests its slot first. m_hasWizard turns on
// the CanDoIt, CanApply and CanClose questions.
void TWizardDlg::SetWizardTask(const TWizardTaskSlots &task)
{
    m_task = task;
    m_hasWizard = true;
}

// The index in the stack equals the index in m_pages, and the end page, once added, stays last.
// With three pages already prepared the stack holds four widgets, so a fourth page goes in at
// index 3 and the end page moves to 4. A null control is ignored.
void TWizardDlg::AddPage(QWidget *control, const QString &title, TNotify onShow, TNotify onDoIt,
                         TNotify onApply, TNotify onClose, TCheckList onCheckList, TNotify onEnter)
{
    if (!control) return;
    // A top-level form must give up its window flag to live inside the holder. Changing the flags
    // hides it, hence the show() below.
    if (control->isWindow()) control->setWindowFlags(Qt::Widget);
    TPage page;
    page.Page = control;
    page.OnShow = std::move(onShow);
    page.OnDoIt = std::move(onDoIt);
    page.OnApply = std::move(onApply);
    page.OnClose = std::move(onClose);
    page.OnCheckList = std::move(onCheckList);
    page.OnEnter = std::move(onEnter);
    page.Title = title.isEmpty() ? control->windowTitle() : title;
    if (!m_initialPageUsed && !m_prepared) {
        // The initial page is reused: its check text waits for the end page.
        m_initialPageUsed = true;
        // removeWidget takes the page out without deleting it; the first showEvent puts it back at
        // the end.
        m_formStack->removeWidget(m_checkPage);
    }
    auto *holder = new QWidget;
    holder->setObjectName(QString::number(m_pages.size()));
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(control);
    control->show();
    const int at = m_prepared ? m_formStack->count() - 1 : m_formStack->count();
    m_pages.push_back(std::move(page));
    m_formStack->insertWidget(at, holder);
}

// The commit is registered as OnDoIt, so the wizard calls it at the finish and not when the page
// is left. On entry CheckValid judges the page again, because UpdateButtons has just set the
// buttons by position alone. The QPointer turns null if the dialog is deleted early, and both
// steps are then skipped.
void TWizardDlg::AddPropertyPage(TPropDialog *dialog, const QString &title)
{
    if (!dialog) return;
    TPropForm *form = dialog->PropForm();
    form->OnValid = [this](TPropForm *) { PageValid(); };
    form->OnInvalid = [this](TPropForm *) { PageInvalid(); };
    dialog->HideBars();
    QPointer<TPropDialog> d(dialog);
    AddPage(
        dialog, title.isEmpty() ? dialog->Caption() : title, {},
        [d] {
            if (d) d->DoCommit();
        },
        {}, {}, {},
        [d] {
            if (d) d->PropForm()->CheckValid();
        });
}

// What a form reports while in the background is dropped, so OnEnter calls UpdateFinishState to
// have its state judged anew when its page comes up.
void TWizardDlg::AddDlgFormPage(TDlgForm *form, const QString &title, TNotify onDoIt)
{
    if (!form) return;
    QPointer<TDlgForm> f(form);
    // Only the page shown speaks for the buttons.
    auto shown = [this, f] { return f && PageForm(CurrentPage()) == f.data(); };
    form->OnCanFinish = [this, shown](TDlgForm *) {
        if (shown()) PageValid();
    };
    form->OnCannotFinish = [this, shown](TDlgForm *) {
        if (shown()) PageInvalid();
    };
    AddPage(form, title, {}, std::move(onDoIt), {}, {}, {}, [f] {
        if (f) f->UpdateFinishState();
    });
}

// Null for the end page, which is in the stack but not in m_pages, and for the -1 that an empty
// stack gives as its current index.
QWidget *TWizardDlg::PageForm(int index) const
{
    if (index < 0 || index >= int(m_pages.size())) return nullptr;
    return m_pages[size_t(index)].Page;
}

int TWizardDlg::CurrentPage() const
{
    return m_formStack->currentIndex();
}

int TWizardDlg::LastNotebookPage() const
{
    return m_formStack->count() - 1;
}

// When this is false the end page is still in the stack, but NextEligible does not lead to it.
bool TWizardDlg::CheckPageShown() const
{
    return m_settings && !m_settings->SkipCheckPage();
}

bool TWizardDlg::Persistent() const
{
    return m_settings && m_settings->Repetition() == drpPersistent;
}

// Returns the current index when there is nowhere to go; AtFirst and AtLast rest on that. Take
// three pages with the end page at index 3: from 0, with page 1 disabled, a step of +1 gives 2.
// From 2 the next index is 3, returned if the check page is shown; otherwise the loop runs on to
// 4, past the end, and returns 2.
int TWizardDlg::NextEligible(int direction) const
{
    const int current = CurrentPage();
    const int last = LastNotebookPage();
    int index = current;
    while (true) {
        index += direction;
        if (index < 0 || index > last) return current;
        if (index < int(m_pages.size())) {
            QWidget *page = m_pages[size_t(index)].Page;
            if (page && page->isEnabled()) return index;
        } else if (CheckPageShown() && index == last) {
            return index;
        }
    }
}

bool TWizardDlg::AtFirst() const
{
    return NextEligible(-1) == CurrentPage();
}

bool TWizardDlg::AtLast() const
{
    const int next = NextEligible(1);
    if (next == CurrentPage()) return true;
    // The only further page is the end page while the check page is not shown.
    return next == LastNotebookPage() && next >= int(m_pages.size()) && !CheckPageShown();
}

// Judges by position and not by the content of the page, which speaks through PageValid and
// PageInvalid.
void TWizardDlg::UpdateButtons()
{
    const bool atLast = AtLast();
    m_btnPrior->setEnabled(!AtFirst());
    m_btnNext->setEnabled(!atLast);
    m_btnDoIt->setEnabled(atLast);
    // isHidden reads the button's own flag; isVisible would also be false whenever the dialog
    // itself is not on screen.
    m_btnApply->setEnabled(!m_btnApply->isHidden() && m_btnDoIt->isEnabled());
    // Cancel in a persistent wizard leads back to the first page, so there it has nothing to do.
    m_btnCancel->setEnabled(!(Persistent() && AtFirst()));
}

void TWizardDlg::PageValid()
{
    if (AtLast()) {
        m_btnDoIt->setEnabled(true);
        if (!m_btnApply->isHidden()) m_btnApply->setEnabled(true);
    } else {
        m_btnNext->setEnabled(true);
    }
}

// Only the way forward is closed: the finishing buttons on the last page, Next elsewhere. Prior
// and Cancel are left alone, so the user can still get away from an invalid page.
void TWizardDlg::PageInvalid()
{
    if (AtLast()) {
        m_btnDoIt->setEnabled(false);
        m_btnApply->setEnabled(false);
    } else {
        m_btnNext->setEnabled(false);
    }
}

// A page beyond the farthest one reached so far is switched in with painting off. The signal is
// delivered at once, so the handlers in PageChanged have run before the window paints again.
void TWizardDlg::GoTo(int index)
{
    if (index == CurrentPage()) return;
    if (index > m_maxPageReached) {
        setUpdatesEnabled(false);
        m_formStack->setCurrentIndex(index);
        setUpdatesEnabled(true);
        m_maxPageReached = index;
    } else {
        m_formStack->setCurrentIndex(index);
    }
}

// True says only that the message is posted. The focus moves when event() receives it, after the
// click handler that is running now and its setFocus calls.
bool TWizardDlg::AutoFocusPage()
{
    if (!m_settings || !m_settings->AutoFocus() || !PageForm(CurrentPage())) return false;
    PostWindowMessage(this, wmFocusPage);
    return true;
}

// PriorClick has given the focus to Prior; if the move reached the first page, that button is now
// disabled and the focus goes on to Next.
void TWizardDlg::AfterMove()
{
    if (AutoFocusPage()) return;
    if (!m_btnPrior->isEnabled() && m_btnNext->isEnabled()) m_btnNext->setFocus();
}

// The button takes the focus first, so an editor on the page gets its focus-out before the page is
// switched.
void TWizardDlg::NextClick()
{
    m_btnNext->setFocus();
    GoTo(NextEligible(1));
    if (AutoFocusPage() || m_btnNext->isEnabled()) return;
    if (m_btnApply->isEnabled())
        m_btnApply->setFocus();
    else if (m_btnDoIt->isEnabled())
        m_btnDoIt->setFocus();
}

void TWizardDlg::PriorClick()
{
    m_btnPrior->setFocus();
    GoTo(NextEligible(-1));
    AfterMove();
}

// CanDoIt can refuse, and the wizard then stays on its page. A persistent wizard goes to ApplyAll,
// which runs the OnApply handlers and not OnDoIt. Otherwise the pages' OnDoIt run in the order the
// pages were added, disabled pages included, and the wizard's own OnDoIt follows, so it can rely
// on their commits. The modal result comes last: a handler that throws leaves it unset.
void TWizardDlg::DoItClick()
{
    m_btnDoIt->setFocus();
    if (m_hasWizard && m_task.CanDoIt && !m_task.CanDoIt()) {
        AutoFocusPage();
        return;
    }
    if (Persistent()) {
        ApplyAll();
        return;
    }
    for (const TPage &page : m_pages)
        if (page.OnDoIt) page.OnDoIt();
    if (OnDoIt) OnDoIt();
    SetModalResult(kModalOk);
}

void TWizardDlg::ApplyClick()
{
    m_btnApply->setFocus();
    if (!m_hasWizard || !m_task.CanApply || m_task.CanApply())
        ApplyAll();
    else
        AutoFocusPage();
}

void TWizardDlg::ApplyAll()
{
    THourglass hourglass;
    for (const TPage &page : m_pages)
        if (page.OnApply) page.OnApply();
    Restart();
}

// Reset runs before the move, so the handlers of the first page meet the data already reset. GoTo
// does nothing when page 0 is already current, so the buttons are set here as well.
void TWizardDlg::Restart()
{
    if (InfoKioskMode && m_task.Reset) m_task.Reset();
    GoTo(0);
    UpdateButtons();
    AfterMove();
}

void TWizardDlg::CancelClick()
{
    m_btnCancel->setFocus();
    if (Persistent())
        Restart();
    else
        SetModalResult(kModalCancel);
}

// The order matters: UpdateButtons opens the buttons by position, then OnEnter may close them for
// an invalid page; the other way round its report would be overwritten. OnShow and the wizard's
// OnPageChanged run once the tip names the page. An index of -1, sent when the stack has no
// current page, is ignored.
void TWizardDlg::PageChanged(int index)
{
    if (!m_prepared || index < 0) return;
    QWidget *holder = m_formStack->widget(index);
    if (!holder) return;
    holder->setVisible(true);
    UpdateButtons();
    // An index past m_pages is the end page. It has no handlers, and its text is built afresh on
    // each visit.
    if (index >= int(m_pages.size())) {
        FillCheckPage();
        m_tipBar->setText(EndTip);
        return;
    }
    // A copy, so a handler that adds a page and makes m_pages grow does not pull the entry away
    // while it is in use.
    const TPage page = m_pages[size_t(index)];
    if (page.OnEnter) page.OnEnter();
    m_tipBar->setText(page.Title);
    if (page.OnShow) page.OnShow();
    if (OnPageChanged) OnPageChanged(index);
}

// Pages without OnCheckList leave no trace. The first list is preceded by an empty line and each
// later one by a rule of 170 "=" signs: lists "A" and "B" give an empty line, "A", the rule, "B".
void TWizardDlg::FillCheckPage()
{
    setUpdatesEnabled(false);
    m_checkForm->clear();
    QStringList text;
    bool first = true;
    for (const TPage &page : m_pages) {
        if (!page.OnCheckList) continue;
        text << (first ? QString() : QString(kCheckRuleLength, QLatin1Char('=')));
        first = false;
        TStringList lines;
        page.OnCheckList(lines);
        for (int i = 0; i < lines.Count(); ++i) text << lines.Strings(i);
    }
    m_checkForm->setPlainText(text.join(QLatin1Char('\n')));
    setUpdatesEnabled(true);
}

QString TWizardDlg::CheckText() const
{
    return m_checkForm->toPlainText();
}

// Places the buttons from right to left, passing over hidden ones so that they leave no gap. With
// a height of 34 the width is the text plus 64: in a bar 527 wide, a Cancel text of 60 gives a
// width of 124 at x 393, and the next button ends at 392.
void TWizardDlg::LayoutButtons()
{
    int right = m_toolBar->width() - 10;
    for (QPushButton *b : {m_btnCancel, m_btnApply, m_btnDoIt, m_btnNext, m_btnPrior}) {
        if (b->isHidden()) continue;
        const QString plain = QString(b->text()).remove(QLatin1Char('&'));
        const int width = b->fontMetrics().horizontalAdvance(plain) + 2 * 4 + b->height() + 6 + 16;
        b->setFixedWidth(width);
        b->move(right - width, 4);
        right -= width + 1;
    }
}

// Apply is offered only for infinite repetition, and the larger minimum width makes room for it.
// The text of Cancel depends on persistence, so the buttons are measured again at the end.
void TWizardDlg::ApplySettings()
{
    if (m_settings) {
        const bool infinite = m_settings->Repetition() == drpInfinite;
        m_btnApply->setVisible(infinite);
        setMinimumWidth(infinite ? 470 : 420);
    }
    m_btnCancel->setText(QStringLiteral("&") + LexiconText(Persistent() ? 71 : 72));
    LayoutButtons();
}

void TWizardDlg::RefreshSettings()
{
    ApplySettings();
    if (m_prepared) UpdateButtons();
}

// Called from the first showEvent before the help bar is shown or hidden, because an EndTip filled
// in here also counts as a title. A tip set by the caller is kept.
void TWizardDlg::Prepare()
{
    if (m_settings && EndTip.isEmpty() && CheckPageShown())
        EndTip = WizardMessageText(kMsgCheckTip);
    // The banner of the wizard task: rich text under the buttons.
    const TBanner *banner = m_settings ? m_settings->Banner() : nullptr;
    if (banner && banner->Visible() && m_task.BannerText) {
        m_banner = new QTextEdit(m_toolBar);
        m_banner->setObjectName(QStringLiteral("BannerEdit"));
        m_banner->setReadOnly(true);
        m_banner->setEnabled(false);
        m_banner->setFrameShape(QFrame::NoFrame);
        m_banner->setLineWrapMode(QTextEdit::NoWrap);
        m_banner->setFocusPolicy(Qt::NoFocus);
        m_banner->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        if (banner->Color() != clDefault) {
            QPalette p = m_banner->palette();
            p.setColor(QPalette::Base, ColorToQColor(banner->Color()));
            m_banner->setPalette(p);
        }
        const QString text = m_task.BannerText();
        if (IsRtfDocumentText(text))
            ReadRtf(m_banner->document(), text);
        else
            m_banner->setPlainText(text);
        // With a banner 60 high the bar becomes 102: the buttons keep the upper 42 and the banner
        // starts below them.
        m_toolBar->setFixedHeight(42 + banner->Height());
        m_banner->setGeometry(0, 42, m_toolBar->width(), banner->Height());
        m_banner->show();
    }
    ApplySettings();
}

void TWizardDlg::FireFormEvent(int kind)
{
    if (m_task.FireFormEvent) m_task.FireFormEvent(kind);
}

// A wizard without pages is not shown: it reports an error and returns 3, which is neither OK nor
// Cancel, so a caller testing for OK takes it as not done.
int TWizardDlg::ShowModalWizard()
{
    if (m_pages.empty()) {
        CacheOnClose = false;
        GetPrompter()->Error({kMsgNoPages});
        return kNoPagesResult;
    }
    const int result = ShowModal();
    if (auto *owner = dynamic_cast<TForm *>(Owner())) FocusFormSafely(owner);
    return result;
}

// The preparation happens once, the rest on each show. m_prepared is set only when the end page is
// in the stack, since PageChanged works from then on. On page 0 a GoTo would do nothing, so
// PageChanged is called directly to run the first page's handlers.
void TWizardDlg::showEvent(QShowEvent *e)
{
    if (!m_prepared) {
        // The end page holds the check text.
        m_checkPage->setObjectName(QStringLiteral("EndPage"));
        m_formStack->addWidget(m_checkPage);
        Prepare();
        bool titled = !EndTip.isEmpty();
        for (const TPage &page : m_pages) titled = titled || !page.Title.isEmpty();
        m_helpBar->setVisible(titled);
        m_prepared = true;
    }
    if (CurrentPage() != 0)
        GoTo(0);
    else
        PageChanged(0);
    if (QWidget *first = PageForm(0); first && first->isHidden()) first->show();
    UpdateButtons();
    TUHForm::showEvent(e);
    LayoutButtons();
    FireFormEvent(0);
    FireFormEvent(1);
}

// Qt sends ActivationChange when activity is lost as well, hence the isActiveWindow test. The
// first activation is only noted; a later one focuses the first page again if the form was kept on
// closing.
void TWizardDlg::changeEvent(QEvent *e)
{
    TUHForm::changeEvent(e);
    if (e->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    if (!m_activated) {
        m_activated = true;
    } else if (m_returnedToStart && CurrentPage() == 0 && !m_pages.empty()) {
        m_returnedToStart = false;
        AutoFocusPage();
    }
    FireFormEvent(2);
}

// The first reason that allows the close ends the check. CanClose returning false does not forbid
// it; the question then goes to the user.
bool TWizardDlg::CloseQuery()
{
    if (!isVisible() || !Floating() || ModalResult() == kModalOk || IsShuttingDown()) return true;
    if (m_settings && m_settings->Silent()) return true;
    if (m_hasWizard && m_task.CanClose && m_task.CanClose()) return true;
    return GetPrompter()->Confirm({kMsgCloseWizard, PlainCaption(Caption())});
}

// OnClose handlers run only with a modal result above 0. A kept form sends its pages
// wmCloseBusEditors and leaves them open for the next show; otherwise the pages are closed, with
// OnPageChanged dropped first so that it cannot run meanwhile.
void TWizardDlg::closeEvent(QCloseEvent *e)
{
    if (!CloseQuery()) {
        e->ignore();
        KeepModalResult(0);
        return;
    }
    if (ModalResult() > 0)
        for (const TPage &page : m_pages)
            if (page.OnClose) page.OnClose();
    const bool keep = CacheOnClose && CanCacheFormHook() && CanCacheFormHook()(this);
    if (keep) {
        for (const TPage &page : m_pages)
            if (page.Page) SendWindowMessage(page.Page, wmCloseBusEditors);
        SetCached(true);
        m_returnedToStart = true;
    } else {
        OnPageChanged = nullptr;
        for (const TPage &page : m_pages)
            if (page.Page) page.Page->close();
    }
    if (!IsShuttingDown()) FireFormEvent(3);
    TUHForm::closeEvent(e);
    // Applies to a form that was to be cached but was turned down. It is deleted later because its
    // own event handler is still running.
    if (!keep && CacheOnClose && e->isAccepted()) deleteLater();
}

// Qt marks Enter on the numeric pad with KeypadModifier; taking that off lets both Enter keys
// match. Ctrl+Enter finishes if it can, else goes on; Shift+Enter tries Apply first. Both are
// consumed even when no button is enabled.
void TWizardDlg::keyPressEvent(QKeyEvent *e)
{
    const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::ControlModifier) {
        if (m_btnDoIt->isEnabled() && m_btnDoIt->isVisible()) {
            m_btnDoIt->click();
        } else if (m_btnNext->isEnabled()) {
            m_btnNext->click();
            AutoFocusPage();
        }
        return;
    }
    if (enter && mods == Qt::ShiftModifier) {
        if (m_btnApply->isEnabled() && m_btnApply->isVisible()) {
            m_btnApply->click();
        } else if (m_btnDoIt->isEnabled()) {
            m_btnDoIt->click();
        } else if (m_btnNext->isEnabled()) {
            m_btnNext->click();
            AutoFocusPage();
        }
        return;
    }
    TUHForm::keyPressEvent(e);
}

// Window messages arrive as Qt events with their own type numbers, so they are compared as
// integers before the ordinary events.
bool TWizardDlg::event(QEvent *e)
{
    const int type = int(e->type());
    if (type == wmFormCommand || type == wmSearchFound) {
        auto *message = static_cast<TWindowMessageEvent *>(e);
        // click() does nothing on a disabled button, so an invalid page holds the wizard back; the
        // message is answered with 1 either way.
        RunGuarded([this] { m_btnNext->click(); });
        message->Result = 1;
        return true;
    }
    if (type == wmCancelDialogs) {
        RunGuarded([this] { CancelClick(); });
        return true;
    }
    if (type == wmFocusPage) {
        // Takes the first usable child that Tab can reach. StrongFocus contains the TabFocus bit
        // and passes; a widget with ClickFocus alone does not.
        if (QWidget *page = PageForm(CurrentPage()); page && page->isVisible())
            for (QWidget *child : page->findChildren<QWidget *>())
                if (child->isVisible() && child->isEnabled() &&
                    (child->focusPolicy() & Qt::TabFocus)) {
                    child->setFocus();
                    break;
                }
        return true;
    }
    // Command numbers not handled here go on to the base class.
    if (type == wmCommand) {
        const auto command = static_cast<TWindowMessageEvent *>(e)->WParam;
        if (command == cmdDoIt) {
            RunGuarded([this] { m_btnDoIt->click(); });
            return true;
        }
        if (command == cmdPriorPage || command == cmdNextPage) {
            QPushButton *b = command == cmdPriorPage ? m_btnPrior : m_btnNext;
            RunGuarded([b] { b->click(); });
            return true;
        }
    }
    // Buttons and banner are outside any layout, so they must follow the tool bar's width here.
    if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest) {
        const bool handled = TUHForm::event(e);
        LayoutButtons();
        if (m_banner) m_banner->setFixedWidth(m_toolBar->width());
        return handled;
    }
    return TUHForm::event(e);
}

// ---------------------------------------------------------------------------------------------

LV_DEFINE_ENUM(TTAAction, tskExec, tskSaveExec, tskSave);

LV_PUBLISHED(TTaskAdapter, TComponent)
{
    c.Prop("Action", &Self::Action, &Self::SetAction).Default(tskExec);
}

void TTaskAdapter::SetAction(TTAAction value)
{
    if (value == m_action) return;
    m_action = value;
    Changed();
}

void TTaskAdapter::SetDialog(QWidget *value)
{
    if (value == m_dialog) return;
    m_dialog = value;
    Changed();
}

// The page must change before OnChange, which reckons the buttons from it. With the action page at
// 0, the task page at 1 and no check page, tskExec disables page 1, so page 0 counts as the last
// and can finish; tskSave enables it, and Next opens instead.
void TTaskAdapter::Changed()
{
    if (m_dialog) m_dialog->setEnabled(m_action != tskExec);
    if (OnChange) OnChange();
}

// Null when the choice is not offered; AddTaskPropsPage accepts that and leaves its page enabled.
TTaskAdapter *AddTaskActionPage(TWizardDlg *wizard, bool offer)
{
    if (!offer) return nullptr;
    auto *adapter = new TTaskAdapter(wizard);
    TPropDialog *dialog = CreatePropertyDialog(WizardMessageText(kMsgChoose), adapter, wizard);
    dialog->setObjectName(QStringLiteral("TaskActionDlg"));
    dialog->PropForm()->Instant = true;
    dialog->HideCommit();
    dialog->PropForm()->AddProperty(QStringLiteral("Action"));
    dialog->PropForm()->LoadAll();
    wizard->AddPropertyPage(dialog, WizardMessageText(kMsgChoose));
    adapter->OnChange = [wizard] { wizard->UpdateButtons(); };
    return adapter;
}

TPropDialog *AddTaskPropsPage(TWizardDlg *wizard, TProTask *task, TTaskAdapter *adapter,
                              const QString &caption, const QString &title)
{
    TPropDialog *dialog = CreatePropertyDialog(caption, task, wizard);
    dialog->setObjectName(QStringLiteral("TaskPropsDlg"));
    dialog->PropForm()->Instant = true;
    dialog->HideCommit();
    AddPage(dialog->PropForm(), QStringLiteral("Task"));
    dialog->PropForm()->LoadAll();
    wizard->AddPropertyPage(dialog, title.isEmpty() ? WizardMessageText(kMsgTaskProps) : title);
    // SetDialog applies the current action at once, so with tskExec the page starts disabled and
    // is skipped.
    if (adapter) adapter->SetDialog(dialog);
    return dialog;
}
