/*
 * Draws a keyboard of buttons and turns presses on them into key events for the focused text
 * editor. Rebuild makes one button for each entry of m_keys, places them, lays the current
 * layout's characters over them and calls AfterBuild; a button and its key share one index
 * throughout. A press reaches KeyPress from the button, or from the keyboard itself when the key
 * is disabled, and is checked by KeyAllowed before anything is sent. The look is read from the
 * node's style in SetNode and written back by the setters. TOskAlpha adds letters, languages and
 * Shift through the virtual methods.
 */
#include "lumivane/forms/osk.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "platform/gui/guarded.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QTextEdit>

#include <algorithm>
#include <cstdlib>

namespace {

// The mark of a layout position that keeps the key's own caption.
constexpr QChar kKeepCaption = QChar(0x00A9);

// The Qt key of a virtual key code the keyboard sends as a key stroke.
Qt::Key QtKeyOf(int virtualKey)
{
    // These are Windows virtual key codes. A code missing here gives Key_unknown, which KeyPress
    // drops without sending anything.
    switch (virtualKey) {
        case 8:
            return Qt::Key_Backspace;
        case 9:
            return Qt::Key_Tab;
        case 13:
            return Qt::Key_Return;
        case 27:
            return Qt::Key_Escape;
        case 33:
            return Qt::Key_PageUp;
        case 34:
            return Qt::Key_PageDown;
        case 35:
            return Qt::Key_End;
        case 36:
            return Qt::Key_Home;
        case 37:
            return Qt::Key_Left;
        case 38:
            return Qt::Key_Up;
        case 39:
            return Qt::Key_Right;
        case 40:
            return Qt::Key_Down;
        case 45:
            return Qt::Key_Insert;
        case 46:
            return Qt::Key_Delete;
        default:
            return Qt::Key_unknown;
    }
}

// The focused control when it takes typed text, else null.
QWidget *FocusedTextEditor()
{
    // The keyboard and its buttons refuse the focus, so the focused widget is still the editor the
    // user was typing in.
    QWidget *w = QApplication::focusWidget();
    if (!w) return nullptr;
    if (qobject_cast<QLineEdit *>(w) || qobject_cast<QTextEdit *>(w) ||
        qobject_cast<QPlainTextEdit *>(w) || qobject_cast<QAbstractSpinBox *>(w))
        return w;
    if (auto *combo = qobject_cast<QComboBox *>(w); combo && combo->isEditable()) return w;
    return nullptr;
}

void SendKey(QWidget *editor, int key, const QString &text)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(editor, &release);
}

} // namespace

// ---- TOskButton ------------------------------------------------------------------------------

TOskButton::TOskButton(TOsk *osk, int index) : QToolButton(osk), m_osk(osk), m_index(index)
{
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(false);
}

void TOskButton::mousePressEvent(QMouseEvent *event)
{
    // The key acts on the press, as a touch expects, and keeps its own toggle state.
    event->accept();
    const Qt::MouseButton button = event->button();
    RunGuarded([this, button] { m_osk->KeyPress(m_index, button); });
}

void TOskButton::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
}

// ---- TOsk ------------------------------------------------------------------------------------

TOsk::TOsk(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Osk"));
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
    OnBeep = [] { QApplication::beep(); };
    // No keys are built here: a virtual call from this constructor would not reach a derived
    // FillKeys.
    ApplyLook();
}

TOsk::~TOsk() = default;

int TOsk::KeySize(int fontHeight, int pixelsPerInch)
{
    if (pixelsPerInch <= 0) pixelsPerInch = 96;
    // The font height goes to points and a key is twice that plus 5, at least 25. Height -16 at 96
    // pixels per inch gives 12 points and 29 pixels; height -13 gives 9 points, and the resulting
    // 23 is raised to 25.
    return std::max(25, 2 * (std::abs(fontHeight) * 72 / pixelsPerInch) + 5);
}

int TOsk::KeySize() const
{
    return KeySize(m_font.Height(), ScreenPixelsPerInch());
}

void TOsk::SetNode(TDataNode *node)
{
    if (node == m_node) return;
    m_node = node;
    if (m_node && m_node->Style()) {
        // Inside the update Rebuild and StoreLook do nothing, so values just read are not written
        // back to the style. The one Rebuild below must stay after EndUpdate.
        BeginUpdate();
        TOSKInfo *info = m_node->Style()->OSK();
        info->Font()->AssignToFont(&m_font);
        m_color = info->Color();
        m_alignment = info->Alignment();
        ApplyLook();
        EndUpdate();
    }
    Rebuild();
}

void TOsk::SetFont(const TFont &font)
{
    m_font.Assign(const_cast<TFont *>(&font));
    ApplyLook();
    Rebuild();
    StoreLook();
}

void TOsk::SetColor(TColor color)
{
    m_color = color;
    ApplyLook();
    StoreLook();
}

void TOsk::SetAlignment(TAlignment alignment)
{
    m_alignment = alignment;
    Rebuild();
    StoreLook();
}

void TOsk::EndUpdate()
{
    // Leaving the update only lowers the count while it is above 0; it does not rebuild, so the
    // caller has to.
    if (m_updateCount > 0) --m_updateCount;
}

void TOsk::ApplyLook()
{
    QPalette p = palette();
    p.setColor(QPalette::Window, ColorToQColor(m_color));
    setPalette(p);
    setFont(m_font.ToQFont());
}

void TOsk::StoreLook()
{
    if (IsUpdating() || !m_node || !m_node->Style()) return;
    TOSKInfo *info = m_node->Style()->OSK();
    info->Font()->Assign(&m_font);
    info->SetColor(m_color);
    info->SetAlignment(m_alignment);
}

void TOsk::FillKeys(std::vector<TButtonInfo> &keys)
{
    Q_UNUSED(keys);
}

bool TOsk::KeyAllowed(int index) const
{
    if (index < 0 || index >= int(m_keys.size())) return false;
    const TButtonInfo &key = m_keys[size_t(index)];
    // The button's property holds the caption of the current layout, while m_keys keeps the one
    // from FillKeys, used until the buttons exist.
    const QString caption = index < int(m_buttons.size())
                                ? m_buttons[size_t(index)]->property("osk").toString()
                                : key.Caption;
    // Filter judges only single characters without a key code. With a filter that takes digits
    // only, "7" passes and "q" does not, while Enter passes by its code and "Shift" by its length.
    return caption.isEmpty() || key.Key != 0 || caption.size() > 1 || !Filter || Filter(caption);
}

void TOsk::UpdateKeys()
{
    for (TOskButton *b : m_buttons) b->setEnabled(KeyAllowed(b->Index()));
    update();
}

void TOsk::DestroyKeys()
{
    for (TOskButton *b : m_buttons) delete b;
    m_buttons.clear();
}

int TOsk::WidestRow(int unit) const
{
    int widest = 0, row = 0;
    for (const TButtonInfo &key : m_keys) {
        // With a unit of 30, a key of gap 1 and width 100 adds (1 + 1) * 30 = 60.
        row += (key.Gap + key.Width / 100) * unit;
        if (key.NewRow) {
            widest = std::max(widest, row);
            row = 0;
        }
    }
    return widest;
}

void TOsk::Rebuild()
{
    if (IsUpdating()) return;
    setUpdatesEnabled(false);
    // FillKeys runs only while the list is empty, so later rebuilds make new buttons from the same
    // keys.
    if (m_keys.empty()) FillKeys(m_keys);
    DestroyKeys();
    const int size = KeySize();
    const int unit = size + 1;
    const QFont qfont = m_font.ToQFont();
    int y = 0, right = 0, x = 0;
    for (size_t i = 0; i < m_keys.size(); ++i) {
        const TButtonInfo &key = m_keys[i];
        auto *button = new TOskButton(this, int(i));
        button->setObjectName(QStringLiteral("OskKey%1").arg(i));
        // Width counts hundredths of a unit, and the pixel taken off is the gap to the next key.
        // At size 29 the unit is 30, so width 200 gives 59 pixels.
        button->setFixedSize(key.Width / 100 * unit - 1, size);
        button->setFont(qfont);
        if (key.Group != 0) button->setCheckable(true);
        button->setProperty("key", key.Key);
        button->setProperty("osk", key.Caption);
        QString shown = key.Caption;
        // Qt reads a single & as a mnemonic mark, so it is doubled in the text; the property keeps
        // the real character.
        button->setText(shown.replace(QLatin1Char('&'), QStringLiteral("&&")));
        if (key.Glyph > 0) {
            const int glyph = std::max(12, size * 3 / 5);
            button->setIcon(Glyph(key.Glyph, glyph, palette().color(QPalette::ButtonText)));
            button->setIconSize(QSize(glyph, glyph));
            button->setToolButtonStyle(key.Caption.isEmpty() ? Qt::ToolButtonIconOnly
                                                             : Qt::ToolButtonTextBesideIcon);
        }
        m_buttons.push_back(button);
        x += key.Gap * unit;
        right = std::max(right, x + button->width());
        x += button->width() + 1;
        if (key.NewRow) {
            x = 0;
            y += unit;
        }
    }
    // A closed last row is already in y; an open one adds its height. Four closed rows and an open
    // one at size 29 give 4 * 30 + 29 = 149.
    m_gridHeight = m_keys.empty() ? 0 : y + (m_keys.back().NewRow ? 0 : size);
    // The control takes the size of its keys; its parent's layout gives it the width.
    setFixedHeight(m_gridHeight);
    setMinimumWidth(right);
    PlaceKeys();
    // Children added to a parent that is already visible stay hidden until they are shown.
    for (TOskButton *b : m_buttons) b->show();
    ApplyCaptions();
    AfterBuild();
    setUpdatesEnabled(true);
}

void TOsk::PlaceKeys()
{
    const int size = KeySize();
    const int unit = size + 1;
    m_rowStart = 0;
    // All rows share one start. With 500 pixels of width and a widest row of 450, right alignment
    // starts at 50 and centring at 25; a control narrower than its rows starts at 0.
    if (m_alignment != taLeftJustify) {
        m_rowStart = width() - WidestRow(unit);
        if (m_alignment == taCenter) m_rowStart /= 2;
        m_rowStart = std::max(0, m_rowStart);
    }
    int x = m_rowStart, y = 0;
    // A resize can arrive while the buttons are still being made, so the loop stops at the shorter
    // list.
    for (size_t i = 0; i < m_keys.size() && i < m_buttons.size(); ++i) {
        const TButtonInfo &key = m_keys[i];
        x += key.Gap * unit;
        m_buttons[i]->move(x, y);
        x += m_buttons[i]->width() + 1;
        if (key.NewRow) {
            x = m_rowStart;
            y += unit;
        }
    }
}

void TOsk::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    PlaceKeys();
}

void TOsk::contextMenuEvent(QContextMenuEvent *event)
{
    // The view settings of the keyboard belong to the designer's settings pages, which this
    // program does not have yet; the menu stays closed meanwhile.
    event->accept();
}

void TOsk::mousePressEvent(QMouseEvent *event)
{
    // Disabled keys get no mouse events: their presses arrive here, and beep.
    for (QWidget *w = childAt(event->position().toPoint()); w; w = w->parentWidget()) {
        if (auto *key = dynamic_cast<TOskButton *>(w)) {
            event->accept();
            const Qt::MouseButton button = event->button();
            const int index = key->Index();
            RunGuarded([this, index, button] { KeyPress(index, button); });
            return;
        }
        if (w == this) break;
    }
    QWidget::mousePressEvent(event);
}

void TOsk::ApplyCaptions()
{
    const QString chars = LayoutChars();
    // Character i belongs to button i; buttons past the end of the string keep their captions.
    for (int i = 0; i < chars.size() && i < int(m_buttons.size()); ++i) {
        if (chars[i] == kKeepCaption) continue;
        TOskButton *b = m_buttons[size_t(i)];
        b->setProperty("osk", QString(chars[i]));
        b->setText(chars[i] == QLatin1Char('&') ? QStringLiteral("&&") : QString(chars[i]));
    }
    UpdateKeys();
}

TOskButton *TOsk::ButtonOfKey(int key) const
{
    for (TOskButton *b : m_buttons)
        if (m_keys[size_t(b->Index())].Key == key) return b;
    return nullptr;
}

TOskButton *TOsk::ButtonOfCaption(const QString &caption) const
{
    // The current caption counts: with the English layout and Shift on, "Q" is found and "q" is
    // not.
    for (TOskButton *b : m_buttons)
        if (b->property("osk").toString() == caption) return b;
    return nullptr;
}

void TOsk::KeyPress(int index, Qt::MouseButton button)
{
    if (button != Qt::LeftButton || !KeyAllowed(index)) {
        if (OnBeep) OnBeep();
        return;
    }
    QWidget *editor = FocusedTextEditor();
    // Without a text editor in focus the press is dropped, Shift included.
    if (!editor) return;
    const TButtonInfo &key = m_keys[size_t(index)];
    if (key.Key == 0) {
        const QString caption = m_buttons[size_t(index)]->property("osk").toString();
        // A character goes as text with key code 0, so it needs no Qt key. Longer and empty
        // captions go to LongCaptionAction.
        if (caption.size() == 1)
            SendKey(editor, 0, caption);
        else
            LongCaptionAction(index);
    } else if (key.Key == 8) {
        // Backspace and Return carry their control character as text, so they are sent apart from
        // the keys that go through QtKeyOf.
        SendKey(editor, Qt::Key_Backspace, QStringLiteral("\b"));
    } else if (key.Key == 13) {
        SendKey(editor, Qt::Key_Return, QStringLiteral("\r"));
    } else {
        const Qt::Key qtKey = QtKeyOf(key.Key);
        if (qtKey != Qt::Key_unknown) SendKey(editor, qtKey, QString());
    }
}

QPixmap TOsk::Glyph(int number, int size, const QColor &color)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    // The pixmap is sized in device pixels and drawn in logical ones: size 17 at a ratio of 2
    // gives 34 by 34 pixels, and the drawing still runs from 0 to 17.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen pen(color, std::max(1.5, s / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(color);
    // An arrow pointing up in a unit square, turned for the other directions.
    auto arrow = [&](qreal degrees) {
        p.save();
        // The origin moves to the centre so that the turn keeps the arrow in the square; 90
        // degrees makes it point right.
        p.translate(s / 2, s / 2);
        p.rotate(degrees);
        QPainterPath head;
        head.moveTo(0, -s * 0.4);
        head.lineTo(s * 0.3, -s * 0.05);
        head.lineTo(-s * 0.3, -s * 0.05);
        head.closeSubpath();
        p.drawPath(head);
        p.drawLine(QPointF(0, -s * 0.05), QPointF(0, s * 0.4));
        p.restore();
    };
    switch (number) {
        case 1:
            arrow(0);
            break;
        case 2:
            arrow(90);
            break;
        case 3:
            arrow(180);
            break;
        case 4:
            arrow(270);
            break;
        case 5: { // backspace: a key cap pointing left with a cross
            QPainterPath cap;
            cap.moveTo(s * 0.05, s * 0.5);
            cap.lineTo(s * 0.35, s * 0.2);
            cap.lineTo(s * 0.95, s * 0.2);
            cap.lineTo(s * 0.95, s * 0.8);
            cap.lineTo(s * 0.35, s * 0.8);
            cap.closeSubpath();
            p.setBrush(Qt::NoBrush);
            p.drawPath(cap);
            p.drawLine(QPointF(s * 0.5, s * 0.35), QPointF(s * 0.8, s * 0.65));
            p.drawLine(QPointF(s * 0.8, s * 0.35), QPointF(s * 0.5, s * 0.65));
            break;
        }
        case 6: { // enter: down from the top right, then left to an arrow head
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(QPolygonF({QPointF(s * 0.85, s * 0.15), QPointF(s * 0.85, s * 0.6),
                                      QPointF(s * 0.25, s * 0.6)}));
            p.setBrush(color);
            QPainterPath head;
            head.moveTo(s * 0.08, s * 0.6);
            head.lineTo(s * 0.35, s * 0.38);
            head.lineTo(s * 0.35, s * 0.82);
            head.closeSubpath();
            p.drawPath(head);
            break;
        }
        case 7: { // shift: a hollow arrow up
            QPainterPath shift;
            shift.moveTo(s * 0.5, s * 0.08);
            shift.lineTo(s * 0.92, s * 0.5);
            shift.lineTo(s * 0.68, s * 0.5);
            shift.lineTo(s * 0.68, s * 0.9);
            shift.lineTo(s * 0.32, s * 0.9);
            shift.lineTo(s * 0.32, s * 0.5);
            shift.lineTo(s * 0.08, s * 0.5);
            shift.closeSubpath();
            p.setBrush(Qt::NoBrush);
            p.drawPath(shift);
            break;
        }
        default:
            break;
    }
    return pixmap;
}

// ---- TOskAlpha -------------------------------------------------------------------------------

TOskAlpha::TOskAlpha(QWidget *parent) : TOsk(parent)
{
    setObjectName(QStringLiteral("OskAlpha"));
    // Names are compared without case; when none fits the user's language, the index keeps its
    // initial value.
    const QString user = UserLanguageAbbr();
    const TOskLangList &languages = Languages();
    for (size_t i = 0; i < languages.size(); ++i)
        if (languages[i].Name.compare(user, Qt::CaseInsensitive) == 0) m_langIndex = int(i);
}

const TOskLangList &TOskAlpha::Languages()
{
    // Keys 0-12, Backspace, 14-25, Enter, 27-38, Up, Shift, 41-50: the © positions keep
    // the captions of Backspace, Enter, Up and Shift.
    static const TOskLangList list = {
        {QStringLiteral("En"),
         QStringLiteral("+1234567890-=©qwertyuiop[]©asdfghjkl;'\\©©zxcvbnm,./"),
         QStringLiteral("~!@#$%^&*()_`©QWERTYUIOP{}©ASDFGHJKL:\"|©©ZXCVBNM<>?")},
        {QStringLiteral("Ru"),
         QStringLiteral("+1234567890-=©йцукенгшщзхъ©фывапролджэ\\©©ячсмитьбю."),
         QStringLiteral("Ё!\"№;%:?*()_ё©ЙЦУКЕНГШЩЗХЪ©ФЫВАПРОЛДЖЭ/©©ЯЧСМИТЬБЮ,")},
    };
    return list;
}

void TOskAlpha::FillKeys(std::vector<TButtonInfo> &keys)
{
    // The entries below set the special keys; the others take their characters from LayoutChars.
    // The positions are fixed: they must match the © marks in Languages, and 40 is Shift in
    // SetShift, LongCaptionAction and AfterBuild.
    keys.assign(56, TButtonInfo());
    auto set = [&](int i, quint8 gap, qint16 width, qint16 group, quint8 newRow, qint32 key,
                   const QString &caption, int glyph) {
        keys[size_t(i)] = {gap, width, group, newRow, key, caption, glyph};
    };
    set(13, 0, 200, 0, 1, 8, QString(), 5);
    set(26, 0, 300, 0, 1, 13, QStringLiteral("Enter"), 6);
    set(39, 1, 100, 0, 1, 38, QString(), 1);
    set(40, 0, 200, -1, 0, 0, QStringLiteral("Shift"), 7);
    set(51, 0, 100, 0, 0, 37, QString(), 4);
    set(52, 0, 100, 0, 0, 46, QStringLiteral("del"), 0);
    set(53, 0, 100, 0, 1, 39, QString(), 2);
    set(54, 2, 1000, 0, 0, 0, QStringLiteral(" "), 0);
    set(55, 1, 100, 0, 0, 40, QString(), 3);
}

QString TOskAlpha::LayoutChars() const
{
    const TOskLangList &languages = Languages();
    const TOskLangItem &lang =
        languages[size_t(std::clamp(m_langIndex, 0, int(languages.size()) - 1))];
    const QString chars = m_shift ? lang.Shifted : lang.Normal;
    // A language without characters for this state borrows those of the first language.
    if (!chars.isEmpty()) return chars;
    return m_shift ? languages.front().Shifted : languages.front().Normal;
}

void TOskAlpha::SetLangIndex(int index)
{
    m_langIndex = std::clamp(index, 0, int(Languages().size()) - 1);
    ApplyCaptions();
    AfterBuild();
}

void TOskAlpha::NextLanguage()
{
    // With two languages index 1 goes to 2 % 2 = 0, back to the first.
    SetLangIndex((m_langIndex + 1) % int(Languages().size()));
}

void TOskAlpha::SetShift(bool value)
{
    m_shift = value;
    // The button does not toggle itself, so its checked state is set here; before the first build
    // there is no button 40.
    if (m_buttons.size() > 40) m_buttons[40]->setChecked(m_shift);
    ApplyCaptions();
}

void TOskAlpha::LongCaptionAction(int index)
{
    // The Shift key: the state it will have after the press.
    if (index == 40) SetShift(!m_shift);
}

void TOskAlpha::PlaceKeys()
{
    // The label follows the row of the last key, so the keys are placed first. A label 17 high
    // beside keys of 29 moves down by (29 - 17) / 2 = 6.
    TOsk::PlaceKeys();
    if (m_langLabel && !m_buttons.empty())
        m_langLabel->move(RowStart() + 3,
                          m_buttons.back()->y() + (KeySize() - m_langLabel->height()) / 2);
}

void TOskAlpha::AfterBuild()
{
    if (m_buttons.size() > 40) m_buttons[40]->setChecked(m_shift);
    if (m_buttons.empty()) return;
    // DestroyKeys deletes only the buttons, so the label is made once and lives through rebuilds.
    if (!m_langLabel) {
        m_langLabel = new QLabel(this);
        m_langLabel->setObjectName(QStringLiteral("OskLanguage"));
        m_langLabel->setAutoFillBackground(true);
        QPalette p = m_langLabel->palette();
        p.setColor(QPalette::Window, ColorToQColor(clNavy));
        p.setColor(QPalette::WindowText, Qt::white);
        m_langLabel->setPalette(p);
        m_langLabel->installEventFilter(this);
    }
    m_langLabel->setFont(Font().ToQFont());
    m_langLabel->setText(QLatin1Char(' ') + Languages()[size_t(m_langIndex)].Name +
                         QLatin1Char(' '));
    m_langLabel->adjustSize();
    // On the first build the earlier PlaceKeys had no label to move, and a new font can change its
    // height, so it runs again after adjustSize.
    PlaceKeys();
    m_langLabel->show();
    // Buttons made by a later rebuild are stacked above the older label.
    m_langLabel->raise();
}

bool TOskAlpha::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_langLabel && event->type() == QEvent::MouseButtonPress) {
        RunGuarded([this] { NextLanguage(); });
        return true;
    }
    return TOsk::eventFilter(watched, event);
}
