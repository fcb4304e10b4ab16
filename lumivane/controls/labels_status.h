#pragma once
// The windowed label TMyLabel (sizes itself to its text, shows the parent's colour when
// transparent, draws a disabled text engraved, and hands the focus to its focus control on its
// accelerator) and the status bar TStatusBox, whose panels can be repainted one by one.

#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QWidget>

#include <vector>

enum TTextLayout { tlTop, tlCenter, tlBottom };

class TMyLabel : public QWidget {
public:
    explicit TMyLabel(QWidget *parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    /// The text shown; descendants supply another.
    virtual QString GetLabelText() const { return m_caption; }

    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment value);
    TTextLayout Layout() const { return m_layout; }
    void SetLayout(TTextLayout value);
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool value);
    bool WordWrap() const { return m_wordWrap; }
    void SetWordWrap(bool value);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value);
    bool ShowAccelChar() const { return m_showAccelChar; }
    void SetShowAccelChar(bool value);
    QWidget *FocusControl() const { return m_focusControl; }
    void SetFocusControl(QWidget *control);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);

    /// Sizes the label to its text (nothing without AutoSize).
    void AdjustBounds();
    /// The colour the background is filled with.
    QColor BackgroundColor() const;
    /// The identity of the accelerator's shortcut (0 for none).
    int ShortcutId() const { return m_shortcutId; }
    /// The text as drawn (the accelerator marker taken out when shown as such).
    QString DrawnText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool event(QEvent *event) override;
    /// Draws or (measure) measures the text into rect.
    virtual QRect DoDrawText(QPainter *painter, QRect rect, bool measure) const;

private:
    int TextFlags() const;
    void UpdateShortcut();

    QString m_caption;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    TTextLayout m_layout = tlTop;
    bool m_autoSize = true;
    bool m_wordWrap = false;
    bool m_transparent = true;
    bool m_showAccelChar = true;
    QPointer<QWidget> m_focusControl;
    QColor m_color;
    int m_shortcutId = 0;
};

/// The status bar: panels side by side, each repainted on its own.
class TStatusBox : public QStatusBar {
public:
    explicit TStatusBox(QWidget *parent = nullptr);
    /// Appends a panel of at least the width; the last one may stretch.
    QLabel *AddPanel(const QString &name, int width, bool stretch = false);
    QLabel *Panel(int index) const;
    int PanelCount() const { return int(m_panels.size()); }
    /// Repaints one panel.
    void RefreshPanel(int index);

private:
    std::vector<QLabel *> m_panels;
};
