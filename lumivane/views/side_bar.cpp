/*
 * Keeps two parallel vectors, nodes and buttons, in which a null button marks a place not built
 * yet; both must grow and shrink together. Glyphs and captions are pulled through callbacks when a
 * button is built or updated. Mouse clicks, keys and code selection all end in ButtonClicked,
 * which holds the one selected button and reports user choices through OnSelect. Every place is
 * computed from the fixed button height, so scrolling can work out which buttons it needs. The
 * caption strip below is independent of this: it reads its colours from its setup at each paint
 * but copies the font.
 */
#include "lumivane/views/side_bar.h"

#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/settings/settings.h"
#include "platform/gui/guarded.h"

#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleOptionFocusRect>

namespace {

// 83 - 5 = 78 pixels for a line of text, which leaves a little of the button's width free.
constexpr int kFitWidth = TSideBar::kButtonWidth - 5;

// Drops characters from the end until the line fits, but stops at four, so a line of four very
// wide characters can stay wider than the limit.
QString Shorten(QString line, const QFontMetrics &metrics)
{
    while (metrics.horizontalAdvance(line) > kFitWidth && line.size() > 4) line.chop(1);
    return line;
}

} // namespace

// ---- TSideButton ---------------------------------------------------------------------------------

// Made straight in the bar's column: moving a button there afterwards costs as much as making it.
TSideButton::TSideButton(TSideBar *bar, TProtoNode *node)
    : QToolButton(bar && bar->widget() ? bar->widget() : bar), m_node(node)
{
    setAutoRaise(true);
    setCheckable(true);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The size must stay fixed, because places in the column are calculated from these constants
    // and not from the buttons.
    setFixedSize(TSideBar::kButtonWidth, TSideBar::kButtonHeight);
    setIconSize(QSize(32, 32));
    // Keyboard focus stays with the bar, whose keyPressEvent moves between the buttons.
    setFocusPolicy(Qt::NoFocus);
}

// ---- TSideBar ------------------------------------------------------------------------------------

TSideBar::TSideBar(QWidget *parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("FolderBar"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // One step is one place: the button height of 70 plus the gap of 1.
    verticalScrollBar()->setSingleStep(71);
    m_column = new QWidget(this);
    m_column->setObjectName(QStringLiteral("FolderBarColumn"));
    setWidget(m_column);
    // The column keeps the size that AddNode and Restack give it; a resizable widget would be
    // fitted to the viewport instead.
    setWidgetResizable(false);
    setFocusPolicy(Qt::NoFocus);
    setBackgroundRole(QPalette::Midlight);
    m_column->setBackgroundRole(QPalette::Midlight);
    m_column->setAutoFillBackground(true);
    // Scrolling is what brings unbuilt places into view, so each change of the position fills them
    // in.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { MakeShownButtons(); });

    m_menu = new QMenu(this);
    m_viewItem = m_menu->addAction(LexiconText(240));
    m_menu->addSeparator();
    m_changeGlyphItem = m_menu->addAction(LexiconText(88));
    m_editCaptionItem = m_menu->addAction(LexiconText(384));
    connect(m_changeGlyphItem, &QAction::triggered, this, [this] {
        // The target is looked up when the item is chosen, by the same rule that enabled the item
        // in contextMenuEvent.
        if (TSideButton *b = MenuTarget(); b && OnChangeGlyph) OnChangeGlyph(b->Node(), 0);
    });
    connect(m_editCaptionItem, &QAction::triggered, this, [this] {
        if (TSideButton *b = MenuTarget(); b && OnEditCaption) OnEditCaption(b->Node());
    });
    UpdateWidth();
}

// A linear search that gives -1 for an unknown node; a node added twice is found at its first
// place.
int TSideBar::IndexOf(TProtoNode *node) const
{
    const auto it = std::find(m_nodes.begin(), m_nodes.end(), node);
    return it == m_nodes.end() ? -1 : int(it - m_nodes.begin());
}

TSideButton *TSideBar::ButtonOf(TProtoNode *node)
{
    const int index = IndexOf(node);
    return index < 0 ? nullptr : MakeButton(index);
}

// Building fills slots without resizing the vector. The result refers to the live vector, so
// adding, removing or clearing nodes changes what the caller holds.
const std::vector<TSideButton *> &TSideBar::Buttons()
{
    for (int i = 0; i < Count(); ++i) MakeButton(i);
    return m_buttons;
}

// The index must lie in 0 to Count() - 1; it is not checked here. A button that exists is returned
// untouched.
TSideButton *TSideBar::MakeButton(int index)
{
    if (TSideButton *made = m_buttons[size_t(index)]) return made;
    auto *button = new TSideButton(this, m_nodes[size_t(index)]);
    button->Position = index;
    // Stored before RefreshButton runs the callbacks, so a handler that asks for this node's
    // button gets this one instead of building a second.
    m_buttons[size_t(index)] = button;
    RefreshButton(button);
    connect(button, &QToolButton::clicked, this, [this, button] { ButtonClicked(button); });
    // Place 3, for example, starts at 2 + 3 * 71 = 215.
    button->move(kSideMargin, kTopMargin + index * (kButtonHeight + 1));
    // A child added to a parent that is already visible stays hidden until it is shown.
    button->show();
    return button;
}

// Divides the visible span by the 71 pixels of a place. Scrolled to 142 in a viewport 300 high, it
// gives 140 / 71 = 1 and 440 / 71 = 6, so places 1 to 6 are built, including those only partly in
// view.
void TSideBar::MakeShownButtons()
{
    if (m_nodes.empty()) return;
    const int top = verticalScrollBar()->value();
    const int first = std::max(0, (top - kTopMargin) / (kButtonHeight + 1));
    const int last =
        std::min(Count() - 1, (top + viewport()->height() - kTopMargin) / (kButtonHeight + 1));
    for (int i = first; i <= last; ++i) MakeButton(i);
}

// Lets the Alt key search read every caption without building buttons for places out of view.
QString TSideBar::ShownCaption(int index)
{
    if (TSideButton *made = m_buttons[size_t(index)]) return made->text();
    QString caption, hint;
    if (OnGetCaption) OnGetCaption(m_nodes[size_t(index)], caption, hint);
    // The buttons take the column's font.
    return SplitCaption(caption, m_column->fontMetrics());
}

QString TSideBar::SplitCaption(const QString &caption, const QFontMetrics &metrics)
{
    // A caption of exactly 78 pixels goes on to the split, but if it has at most 20 characters the
    // first line keeps it whole, the second is empty and it still comes out as one line.
    if (metrics.horizontalAdvance(caption) < kFitWidth) return caption;
    const QString first = Shorten(caption.left(kLineChars), metrics);
    // Starts where the shortened first line ended, so characters dropped there move down to the
    // second line instead of being lost.
    const QString second = Shorten(caption.mid(first.size(), kLineChars), metrics);
    QString shown = second.isEmpty() ? first : first + QLatin1Char('\n') + second;
    if (first.size() + second.size() < caption.size()) {
        // Two characters make room for the three dots. Of 50 characters with 12 and 11 kept, the
        // second line shows 9 and the dots.
        shown.chop(2);
        shown += QStringLiteral("...");
    }
    return shown;
}

void TSideBar::RefreshButton(TSideButton *button)
{
    // A button without a node has nothing to ask the callbacks for and is left as it is.
    if (!button->Node()) return;
    if (OnGetGlyph) {
        QPixmap glyph;
        OnGetGlyph(button->Node(), glyph);
        button->setIcon(QIcon(glyph));
    }
    QString caption, hint;
    if (OnGetCaption) OnGetCaption(button->Node(), caption, hint);
    const QString shown = SplitCaption(caption, button->fontMetrics());
    button->setText(shown);
    const QString plainShown = QString(shown).remove(QLatin1Char('\n'));
    // The hint wins; otherwise the full caption appears only when it was cut. Length alone misses
    // one case: 23 of 24 characters kept, less 2 and plus 3 dots, is 24 again, so the ending is
    // tested too.
    button->setToolTip(!hint.isEmpty() ? hint
                       : plainShown.size() < caption.size() || shown.endsWith(QLatin1String("..."))
                           ? caption
                           : QString());
}

void TSideBar::AddNode(TProtoNode *node)
{
    const int index = Count();
    m_nodes.push_back(node);
    m_buttons.push_back(nullptr);
    // Both vectors have grown by now, since this can trigger MakeShownButtons, which indexes both.
    // At position 0 the test at the end can compare the place with the viewport height alone.
    verticalScrollBar()->setValue(0);
    // The places above keep theirs: only the column grows (a bar of thousands of folders would
    // otherwise move every button once per button added).
    const int top = kTopMargin + index * (kButtonHeight + 1);
    // Must equal the height Restack computes: the first node gives 2 + 70 + 1 + 2 = 75.
    m_column->resize(kButtonWidth + 2 * kSideMargin, top + kButtonHeight + 1 + kTopMargin);
    UpdateWidth();
    if (top < viewport()->height()) MakeButton(index);
}

// Highlighting is cleared even when the node is unknown; otherwise nothing changes then.
void TSideBar::RemoveNode(TProtoNode *node)
{
    ClearHighlighting();
    const int index = IndexOf(node);
    if (index < 0) return;
    TSideButton *button = m_buttons[size_t(index)];
    // Both pointers must let go of the button before it is deleted, as key handling and the menu
    // follow them.
    if (button && m_selected == button) m_selected = nullptr;
    if (button && m_hot == button) m_hot = nullptr;
    m_nodes.erase(m_nodes.begin() + index);
    m_buttons.erase(m_buttons.begin() + index);
    // Key handling counts from Position, so the buttons that move up need their new index.
    for (size_t i = size_t(index); i < m_buttons.size(); ++i)
        if (m_buttons[i]) m_buttons[i]->Position = int(i);
    delete button;
    Restack();
}

void TSideBar::UpdateNode(TProtoNode *node)
{
    // A button not made yet is filled when it is made.
    const int index = IndexOf(node);
    if (index >= 0 && m_buttons[size_t(index)]) RefreshButton(m_buttons[size_t(index)]);
}

// The flag lets ButtonClicked change the buttons as for a user's click while holding back
// OnSelect.
void TSideBar::SelectNode(TProtoNode *node)
{
    TSideButton *button = ButtonOf(node);
    if (!button) return;
    m_selectingInCode = true;
    ButtonClicked(button);
    m_selectingInCode = false;
    ensureWidgetVisible(button, 0, 0);
}

void TSideBar::Clear()
{
    m_selected = m_hot = nullptr;
    // The members are emptied before the buttons are deleted, so neither vector holds a dying
    // button.
    const std::vector<TSideButton *> buttons = std::move(m_buttons);
    m_buttons.clear();
    m_nodes.clear();
    for (TSideButton *b : buttons) delete b;
    Restack();
}

void TSideBar::SetSetup(TFolderBarSetup *setup)
{
    // Colour and tab stop are read only when another setup is given; passing the same one again
    // does nothing.
    if (m_setup == setup) return;
    m_setup = setup;
    QPalette p = m_column->palette();
    if (setup) {
        p.setColor(QPalette::Window, ColorToQColor(setup->Color()));
        setFocusPolicy(setup->TabStop() ? Qt::StrongFocus : Qt::NoFocus);
    } else {
        p.setColor(QPalette::Window, ColorToQColor(cl3DLight));
        setFocusPolicy(Qt::NoFocus);
    }
    m_column->setPalette(p);
}

// Unbuilt places still take up their 71 pixels, so built buttons land where MakeButton would put
// them. Building comes last, because places that moved up into view may have no button yet.
void TSideBar::Restack()
{
    verticalScrollBar()->setValue(0);
    int top = kTopMargin;
    for (TSideButton *b : m_buttons) {
        if (b) b->move(kSideMargin, top);
        top += kButtonHeight + 1;
    }
    m_column->resize(kButtonWidth + 2 * kSideMargin, top + kTopMargin);
    UpdateWidth();
    MakeShownButtons();
}

// Needs the column's final height, so it is called after each resize of the column. The base is 83
// + 2 * 3 = 89 pixels; the scroll bar's width is added when it is needed, so that it does not
// cover the buttons.
void TSideBar::UpdateWidth()
{
    int width = kButtonWidth + 2 * kSideMargin;
    if (m_column->height() > viewport()->height()) width += verticalScrollBar()->sizeHint().width();
    setFixedWidth(width);
}

void TSideBar::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    UpdateWidth();
    // A taller viewport can uncover places without scrolling.
    MakeShownButtons();
}

void TSideBar::ButtonClicked(TSideButton *button)
{
    // A button made later starts flat and not pressed, as every button but this one is.
    for (TSideButton *b : m_buttons) {
        if (!b) continue;
        // Clicking a checkable button toggles it, so a second click on the selected one would
        // release it; this presses it again before the early return below.
        b->setChecked(b == button);
        b->setAutoRaise(b != button);
    }
    if (button == m_selected) return;
    // Set before OnSelect, so a handler that selects the same node again stops at the check above.
    m_selected = m_hot = button;
    if (!m_selectingInCode && OnSelect) OnSelect(button->Node());
}

// Removes only the pressed look; m_hot stays, so the arrow keys go on from the same place.
void TSideBar::ClearHighlighting()
{
    for (TSideButton *b : m_buttons)
        if (b) b->setDown(false);
}

// The callers wrap or clamp the index and must keep it within the nodes.
void TSideBar::MoveHot(int index)
{
    if (m_nodes.empty()) return;
    ClearHighlighting();
    m_hot = MakeButton(index);
    // Scrolling comes first, because the pointer position below is mapped from where the button
    // ends up.
    ensureWidgetVisible(m_hot, 0, 0);
    // With the mouse over the bar, the pointer itself is moved onto the button; otherwise the
    // pressed look marks it.
    if (underMouse())
        QCursor::setPos(m_hot->mapToGlobal(QPoint(kButtonWidth - 10, 10)));
    else
        m_hot->setDown(true);
}

void TSideBar::keyPressEvent(QKeyEvent *event)
{
    if (m_nodes.empty() || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
        QScrollArea::keyPressEvent(event);
        return;
    }
    if (event->modifiers() & Qt::AltModifier) {
        // A key without text matches nothing, since it is compared with exactly one character.
        // Only the first ampersand of the shown caption counts: "&Mail" answers to Alt+M.
        const QString key = event->text().toUpper();
        for (int i = 0; i < Count(); ++i) {
            const QString text = ShownCaption(i);
            const int amp = text.indexOf(QLatin1Char('&'));
            if (amp >= 0 && amp + 1 < text.size() && text.mid(amp + 1, 1).toUpper() == key) {
                ButtonClicked(MakeButton(i));
                return;
            }
        }
        QScrollArea::keyPressEvent(event);
        return;
    }
    const int count = Count();
    const int hot = m_hot ? m_hot->Position : (m_selected ? m_selected->Position : 0);
    // A viewport 300 high gives pages of 4; the result is at least 1, so paging moves even in a
    // very low bar.
    const int page = std::max(1, std::min(count, viewport()->height() / kButtonHeight));
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // Arrow keys only move the hot button; the selection, and with it OnSelect, waits for
            // one of these keys.
            if (m_hot && m_hot != m_selected) {
                ButtonClicked(m_hot);
                ensureWidgetVisible(m_hot, 0, 0);
            }
            return;
        case Qt::Key_Escape:
            ClearHighlighting();
            if (m_selected) ensureWidgetVisible(m_selected, 0, 0);
            return;
        case Qt::Key_Up:
            // Up and Down wrap around, from place 0 to the last and back, while the page keys stop
            // at the ends.
            MoveHot(hot > 0 ? hot - 1 : count - 1);
            return;
        case Qt::Key_Down:
            MoveHot(hot + 1 < count ? hot + 1 : 0);
            return;
        case Qt::Key_Home:
            MoveHot(0);
            return;
        case Qt::Key_End:
            MoveHot(count - 1);
            return;
        case Qt::Key_PageUp:
            MoveHot(std::max(0, hot - page));
            return;
        case Qt::Key_PageDown:
            MoveHot(std::min(count - 1, hot + page));
            return;
        default:
            QScrollArea::keyPressEvent(event);
    }
}

void TSideBar::focusInEvent(QFocusEvent *event)
{
    QScrollArea::focusInEvent(event);
    viewport()->update();
}

void TSideBar::focusOutEvent(QFocusEvent *event)
{
    QScrollArea::focusOutEvent(event);
    ClearHighlighting();
    viewport()->update();
}

TSideButton *TSideBar::MenuTarget() const
{
    return m_hot ? m_hot : m_selected;
}

void TSideBar::contextMenuEvent(QContextMenuEvent *event)
{
    TSideButton *target = MenuTarget();
    // The view settings are edited in the designer's property dialog, which this window does
    // not offer; the item stays off.
    m_viewItem->setEnabled(false);
    m_changeGlyphItem->setEnabled(target && OnChangeGlyph);
    m_editCaptionItem->setEnabled(target && OnEditCaption);
    m_menu->exec(event->globalPos());
    if (target && target != m_selected) target->setDown(false);
}

// ---- TFocusPan -----------------------------------------------------------------------------------

TFocusPan::TFocusPan(QWidget *parent) : QWidget(parent)
{
    // Qt no longer erases the background, so paintEvent has to fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumHeight(fontMetrics().height() + 6);
}

// Null is allowed: the current font then stays, and StateColors uses its built-in colours.
void TFocusPan::SetSetup(TFrameBarSetup *setup)
{
    m_setup = setup;
    ApplyStyleFont();
    update();
}

// One function shared by all panels, created empty on first use and returned by reference so that
// it can be assigned.
std::function<bool(const QString &, TFrameBarSetup *, bool)> &TFocusPan::FrameBarDialog()
{
    static std::function<bool(const QString &, TFrameBarSetup *, bool)> dialog;
    return dialog;
}

void TFocusPan::EditView()
{
    const auto &edit = FrameBarDialog();
    if (!m_setup || !edit) return;
    // The handler is put back on this same setup even if the panel is given another one meanwhile.
    TFrameBarSetup *setup = m_setup;
    // The panel follows the setup while the dialog changes it.
    const auto previous = setup->OnChange;
    // The earlier handler is called first, so its owner keeps hearing of changes while the dialog
    // is open.
    setup->OnChange = [this, previous](TObject *sender) {
        if (previous) previous(sender);
        ApplyStyleFont();
        update();
    };
    // Restores the handler on every way out, including an exception from the dialog; on a normal
    // return this happens after OnApplyToBoth.
    const auto restore = qScopeGuard([setup, previous] { setup->OnChange = previous; });
    const bool both = edit(GetDictionary()->Translate(objectName()), setup, m_kind != fpkDefault);
    ApplyStyleFont();
    update();
    if (both && OnApplyToBoth) OnApplyToBoth(this);
}

void TFocusPan::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    QAction *view = menu.addAction(LexiconText(240));
    view->setObjectName(QStringLiteral("View"));
    view->setEnabled(m_setup && FrameBarDialog());
    connect(view, &QAction::triggered, this, [this] { RunGuarded([this] { EditView(); }); });
    menu.exec(event->globalPos());
    // Accepting keeps the event from going on to the parent widget.
    event->accept();
}

void TFocusPan::SetFocused(bool value)
{
    if (m_focused == value) return;
    m_focused = value;
    update();
}

void TFocusPan::SetCaption(const QString &caption)
{
    if (m_caption == caption) return;
    m_caption = caption;
    update();
}

void TFocusPan::ApplyStyleFont()
{
    if (!m_setup) return;
    TFont font;
    m_setup->Font()->AssignToFont(&font);
    setFont(font.ToQFont());
}

void TFocusPan::StateColors(QColor &background, QColor &text) const
{
    // Without a setup the scheme counts as on, so focus shows white on gray. With a setup whose
    // scheme is off, a focused panel keeps its plain colours, and only the focus rectangle can
    // mark it.
    const bool scheme = m_setup ? m_setup->UseColorScheme() : true;
    if (m_focused && scheme) {
        background = ColorToQColor(m_setup ? m_setup->ActiveColor() : clGray);
        text = ColorToQColor(m_setup ? m_setup->ActiveFontColor() : clWhite);
    } else {
        background = ColorToQColor(m_setup ? m_setup->Color() : clBtnFace);
        text = ColorToQColor(m_setup ? m_setup->FontColor() : clBlack);
    }
}

void TFocusPan::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor background, text;
    StateColors(background, text);
    p.fillRect(rect(), background);
    p.setPen(text);
    // The 4 pixels left free on each side are the 8 taken off the width for eliding.
    p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(m_caption, Qt::ElideRight, width() - 8));
    if (m_focused && m_setup && m_setup->ShowFocusRect()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        option.rect = QRect(0, 0, width() - 1, height() - 1);
        option.backgroundColor = background;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &p, this);
    }
}
