#pragma once
// Two frame controls of the main window. TSideBar, the folder bar: a scrollable column of large
// flat buttons, one per top-level folder of the data tree; pressing a button moves the tree to
// that folder, and the tree keeps the buttons in step with its rows. The bar keeps a place for
// every node but makes a node's button only when its place comes into view or the button is
// asked for (selected, reached with the keyboard), so a bar of many thousand folders costs no
// more to fill than the few buttons it shows. TFocusPan: the caption
// strip above a pane, showing in the colours of its frame bar settings whether its pane has the
// focus.

#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <vector>

class TFolderBarSetup;
class TFrameBarSetup;
class TProtoNode;
class TSideBar;

/// One button of the side bar.
class TSideButton : public QToolButton {
public:
    TSideButton(TSideBar *bar, TProtoNode *node);
    TProtoNode *Node() const { return m_node; }
    int Position = 0;

private:
    TProtoNode *m_node;
};

class TSideBar : public QScrollArea {
public:
    explicit TSideBar(QWidget *parent = nullptr);

    static constexpr int kTopMargin = 2;
    static constexpr int kSideMargin = 3;
    static constexpr int kButtonWidth = 83;
    static constexpr int kButtonHeight = 70;
    static constexpr int kLineChars = 20;

    /// Appends a place for the node below the last one; its button is made when the place shows.
    void AddNode(TProtoNode *node);
    void RemoveNode(TProtoNode *node);
    void UpdateNode(TProtoNode *node);
    /// Presses the node's button and scrolls it into view without raising OnSelect.
    void SelectNode(TProtoNode *node);
    void Clear();
    bool IsEmpty() const { return m_nodes.empty(); }
    int Count() const { return int(m_nodes.size()); }
    bool HasNode(TProtoNode *node) const { return IndexOf(node) >= 0; }
    void SetSetup(TFolderBarSetup *setup);
    TFolderBarSetup *Setup() const { return m_setup; }

    /// Every node's button, in order; the buttons not made yet are made now.
    const std::vector<TSideButton *> &Buttons();
    /// The node's button (made now when it was not yet); null for a node the bar does not hold.
    TSideButton *ButtonOf(TProtoNode *node);
    TSideButton *SelectedButton() const { return m_selected; }
    TSideButton *HotButton() const { return m_hot; }
    QMenu *Menu() const { return m_menu; }

    /// The caption as the button shows it: on one line when it fits, else on two lines of at
    /// most 20 characters each, ending in "..." when characters were left out.
    static QString SplitCaption(const QString &caption, const QFontMetrics &metrics);

    std::function<void(TProtoNode *node)> OnSelect;
    std::function<void(TProtoNode *node, QPixmap &glyph)> OnGetGlyph;
    std::function<void(TProtoNode *node, QString &caption, QString &hint)> OnGetCaption;
    std::function<void(TProtoNode *node, int)> OnChangeGlyph;
    std::function<void(TProtoNode *node)> OnEditCaption;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    int IndexOf(TProtoNode *node) const;
    /// The button at that place, made, filled and placed when it was not yet.
    TSideButton *MakeButton(int index);
    /// Makes the buttons whose places the viewport shows.
    void MakeShownButtons();
    /// The caption a place shows: its button's, else as its button would show it.
    QString ShownCaption(int index);
    void RefreshButton(TSideButton *button);
    void Restack();
    void ButtonClicked(TSideButton *button);
    void MoveHot(int index);
    void ClearHighlighting();
    void UpdateWidth();
    TSideButton *MenuTarget() const;

    QWidget *m_column;
    std::vector<TProtoNode *> m_nodes;
    std::vector<TSideButton *> m_buttons; // by place; null where not made yet
    TSideButton *m_selected = nullptr;
    TSideButton *m_hot = nullptr;
    TFolderBarSetup *m_setup = nullptr;
    bool m_selectingInCode = false;
    QMenu *m_menu;
    QAction *m_viewItem;
    QAction *m_changeGlyphItem;
    QAction *m_editCaptionItem;
};

enum TFocusPanKind { fpkDefault, fpkMaster, fpkDetail };

class TFocusPan : public QWidget {
public:
    explicit TFocusPan(QWidget *parent = nullptr);

    TFocusPanKind Kind() const { return m_kind; }
    void SetKind(TFocusPanKind kind) { m_kind = kind; }
    /// The frame bar settings the panel paints with; none gives the built-in colours.
    void SetSetup(TFrameBarSetup *setup);
    TFrameBarSetup *Setup() const { return m_setup; }
    bool Focused() const { return m_focused; }
    void SetFocused(bool value);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &caption);
    /// Copies the setup's font into the panel's font.
    void ApplyStyleFont();
    /// The colours of the current state: background and text.
    void StateColors(QColor &background, QColor &text) const;
    /// "View": the setup in the frame bar dialog, captioned with the translation of the
    /// panel's name; the panel follows every change. A master or detail panel offers "apply
    /// to both", answered through OnApplyToBoth. Nothing without a setup or a dialog.
    void EditView();
    /// The user chose to give the edited setup to the master and the detail panel.
    std::function<void(TFocusPan *sender)> OnApplyToBoth;
    /// The frame bar dialog (filled by the designer's property dialogs): caption, setup
    /// (changed as the user edits it), whether "apply to both" is offered; returns that choice,
    /// also after a cancel. Empty while the program has none.
    static std::function<bool(const QString &caption, TFrameBarSetup *setup, bool offerBoth)> &
    FrameBarDialog();

protected:
    void paintEvent(QPaintEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TFocusPanKind m_kind = fpkDefault;
    TFrameBarSetup *m_setup = nullptr;
    bool m_focused = false;
    QString m_caption;
};
