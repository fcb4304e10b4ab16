#pragma once
// The on-screen keyboard: a grid of buttons for the touch screens of kiosk installations. A press
// types into the focused text editor of the program: a key's one-character caption replaces the
// editor's selection, Backspace and Enter go as those characters, arrows and Delete as key
// strokes. The keys never take the focus from the editor. Keys whose character the current field
// would refuse are disabled through the host's filter. TOskAlpha is the alphabetic keyboard with
// English and Russian layouts and a Shift key; its look (font, colour, alignment) is kept per
// node in the node style's keyboard settings.

#include "platform/classes/alignment.h"
#include "platform/graphics/graphics.h"

#include <QString>
#include <QToolButton>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class TDataNode;
class TOsk;

/// One key of the key table.
struct TButtonInfo {
    /// Empty space before the key, in key units.
    quint8 Gap = 0;
    /// Width in percent of a key unit (the remainder of a division by 100 is dropped).
    qint16 Width = 100;
    /// 0: a plain button; otherwise a toggle when negative.
    qint16 Group = 0;
    /// Non-zero: the next key starts a new row.
    quint8 NewRow = 0;
    /// 0: the key types its caption; 8 and 13: sent as characters; else a virtual key code.
    qint32 Key = 0;
    QString Caption;
    /// The drawn glyph (1 to 7), 0 for none.
    int Glyph = 0;
};

/// One language of the alphabetic keyboard: one character per key in key order; the © sign
/// keeps the key's own caption.
struct TOskLangItem {
    QString Name;
    QString Normal;
    QString Shifted;
};
using TOskLangList = std::vector<TOskLangItem>;

/// A key of the keyboard: it never takes the focus, and a press acts at once.
class TOskButton : public QToolButton {
public:
    TOskButton(TOsk *osk, int index);
    int Index() const { return m_index; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TOsk *m_osk;
    int m_index;
};

class TOsk : public QWidget {
public:
    explicit TOsk(QWidget *parent = nullptr);
    ~TOsk() override;

    /// The node whose style holds the look; with a node the look is read from its style.
    /// Rebuilds the keys.
    TDataNode *Node() const { return m_node; }
    void SetNode(TDataNode *node);

    const TFont &Font() const { return m_font; }
    /// Rebuilds, and stores the look into the node's style.
    void SetFont(const TFont &font);
    TColor Color() const { return m_color; }
    void SetColor(TColor color);
    TAlignment Alignment() const { return m_alignment; }
    /// Rebuilds, and stores the look into the node's style.
    void SetAlignment(TAlignment alignment);

    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();
    bool IsUpdating() const { return m_updateCount > 0; }

    /// Says whether the current field accepts a one-character text; empty accepts all.
    std::function<bool(const QString &)> Filter;

    bool KeyAllowed(int index) const;
    /// Every key's enabled state from KeyAllowed; the keyboard repaints.
    void UpdateKeys();
    void Rebuild();

    /// The size of a key in pixels for a font height (pixels, negative for character height)
    /// at a resolution: 2 × points + 5, at least 25.
    static int KeySize(int fontHeight, int pixelsPerInch);
    int KeySize() const;
    /// The x where each key row starts.
    int RowStart() const { return m_rowStart; }
    const std::vector<TButtonInfo> &Keys() const { return m_keys; }
    const std::vector<TOskButton *> &Buttons() const { return m_buttons; }
    /// The key of a key code, or null.
    TOskButton *ButtonOfKey(int key) const;
    /// The key that carries a caption, or null.
    TOskButton *ButtonOfCaption(const QString &caption) const;

    /// A press of a key with a mouse button (what a touch does); public for the keys.
    void KeyPress(int index, Qt::MouseButton button);
    /// Makes the sound of a refused press (the application's beep unless replaced).
    std::function<void()> OnBeep;

    /// The glyph of a key (1 up, 2 right, 3 down, 4 left, 5 backspace, 6 enter, 7 shift).
    static QPixmap Glyph(int number, int size, const QColor &color);

protected:
    /// Fills the key table (empty here).
    virtual void FillKeys(std::vector<TButtonInfo> &keys);
    /// The layout characters of the current state (none here).
    virtual QString LayoutChars() const { return {}; }
    /// Gives the keys the characters of the current layout.
    void ApplyCaptions();
    /// After the keys are built (nothing here).
    virtual void AfterBuild() {}
    /// A key with a caption longer than one character was pressed (nothing here).
    virtual void LongCaptionAction(int index) { Q_UNUSED(index); }
    void DestroyKeys();
    void StoreLook();
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    /// A press that a disabled key passed on to the keyboard.
    void mousePressEvent(QMouseEvent *event) override;
    /// Places the keys in their rows.
    virtual void PlaceKeys();

    std::vector<TButtonInfo> m_keys;
    std::vector<TOskButton *> m_buttons;
    int m_rowStart = 0;
    int m_gridHeight = 0;

private:
    void ApplyLook();
    /// The width of the widest row that ends with a new-row mark.
    int WidestRow(int unit) const;

    TDataNode *m_node = nullptr;
    TFont m_font;
    TColor m_color = clBtnFace;
    TAlignment m_alignment = taLeftJustify;
    int m_updateCount = 0;
};

class TOskAlpha : public TOsk {
public:
    explicit TOskAlpha(QWidget *parent = nullptr);

    /// The two languages, English and Russian.
    static const TOskLangList &Languages();
    int LangIndex() const { return m_langIndex; }
    void SetLangIndex(int index);
    /// Switches to the next language (the first after the last).
    void NextLanguage();
    bool Shift() const { return m_shift; }
    void SetShift(bool value);
    QLabel *LangLabel() const { return m_langLabel; }

protected:
    void FillKeys(std::vector<TButtonInfo> &keys) override;
    QString LayoutChars() const override;
    void AfterBuild() override;
    void LongCaptionAction(int index) override;
    void PlaceKeys() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int m_langIndex = 0;
    bool m_shift = false;
    QLabel *m_langLabel = nullptr;
};
