#pragma once
// The tree drop-down edit: a one-line edit with a drop-down button whose list is a tree, a
// picture left of the text, and auto-completion from a history of typed texts. It is the base
// of the main window's jump combo, where the user types a node path or a search text or picks
// a row of the data tree from the drop-down tree.

#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

class QTimer;
class QToolButton;
class TObject;
class TTreeMenu;

/// The remembered texts of one key, most recent first.
class TTextLookupItem {
public:
    static constexpr int kMaxTexts = 128;

    explicit TTextLookupItem(const QString &key) : m_key(key) {}
    QString Key() const { return m_key; }
    /// The display name: the key.
    QString DisplayName() const { return m_key; }
    const QStringList &Texts() const { return m_texts; }
    /// Puts a text not yet remembered (in any case) first; the oldest go beyond 128.
    void AddText(const QString &text);
    /// The first remembered text that begins with the text (without regard to case) replaces
    /// it; false when none does.
    bool Complete(QString &text) const;

private:
    QString m_key;
    QStringList m_texts;
};

/// The auto-completion history, one item per key.
class TTextLookup {
public:
    void Remember(const QString &key, const QString &text);
    bool Complete(const QString &key, QString &text) const;
    TTextLookupItem *Find(const QString &key) const;
    int Count() const { return int(m_items.size()); }
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TTextLookupItem>> m_items;
};

/// The drop-down list: a popup tree without lines or buttons; the keyboard stays with the
/// edit, which passes on the keys it does not handle.
class TTreeList : public QTreeWidget {
public:
    explicit TTreeList(TTreeMenu *menu);
    /// The height of one item: the first item's, 20 without items.
    int ItemHeight() const;
    /// The object a list item stands for.
    static TObject *ItemObject(const QTreeWidgetItem *item);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TTreeMenu *m_menu;
};

class TTreeMenu : public QLineEdit {
public:
    using TNotify = std::function<void(TTreeMenu *sender)>;
    /// A tick count in milliseconds (replaceable for tests).
    using TClock = std::function<quint32()>;

    static constexpr int kTextIndent = 21;
    static constexpr int kDropDownCount = 8;
    /// Keystrokes closer than this (in ms) come from a scanner or similar device.
    static constexpr quint32 kFastInputMs = 49;

    explicit TTreeMenu(QWidget *parent = nullptr);
    ~TTreeMenu() override;

    // ---- Settings the jump combo overrides
    virtual bool HasLocator() const { return false; }
    virtual int GetSearchDelay() const { return 350; }
    virtual bool IsIncremental() const = 0;
    virtual bool IsAutoComplete() const = 0;

    // ---- The list
    virtual void DropDown();
    virtual void FillList();
    virtual void CloseUp(bool accept);
    virtual void EditLocator() {}
    virtual QString GetLookupKey() const { return QStringLiteral("TTreeMenu"); }

    TTreeList *TreeList() const { return m_treeList; }
    bool DroppedDown() const { return m_droppedDown; }
    int DropDownCount() const { return m_dropDownCount; }
    QTreeWidgetItem *AddItem(QTreeWidgetItem *parent, const QString &text, const QPixmap &picture,
                             TObject *object);
    void ListBeginUpdate();
    void ListEndUpdate();

    // ---- The text
    void SetItem(TObject *object, const QPixmap &picture, const QString &text);
    TObject *SelectedObject() const { return m_selectedObject; }
    QString SavedText() const { return m_savedText; }
    QPixmap Glyph() const { return m_glyph; }
    /// The text when the user changed it, else "".
    QString GetTypedText() const;
    /// Sets a text as if typed: all but the last character, then the last through
    /// auto-completion.
    void SetTextTyped(const QString &text);
    void RememberText();
    bool IsFastInput() const;
    /// Back to the saved text (when modified); always false.
    bool Revert();
    /// Focuses the edit and drops the list down.
    void Activate();
    void ClearLookup() { m_lookup.Clear(); }
    TTextLookup &Lookup() { return m_lookup; }
    /// Empties the list and the text.
    void Clear();
    /// Pastes one trimmed line; a text of several lines gets the single-line check's message.
    void PasteText();

    QTimer *SearchTimer() const { return m_searchTimer; }
    QToolButton *Button() const { return m_button; }
    /// Builds the context menu for the current state (shown by the context-menu event).
    QMenu *CreateMenu();

    TNotify OnGo;
    /// The user changed the text (typed, completed, pasted or set as if typed).
    TNotify OnChange;
    TNotify OnSelect;
    TNotify OnFillList;
    TClock Clock;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class TTreeList;
    bool HandleKey(QKeyEvent *event);
    void Changed();
    void RecordKeyTick();
    bool AutoComplete(const QString &character);
    void StartSearchTimer();
    void StopSearchTimer();
    void ShowSaved(const QString &text);
    void UpdateHeight();

    TTreeList *m_treeList = nullptr;
    QToolButton *m_button = nullptr;
    QTimer *m_searchTimer = nullptr;
    TTextLookup m_lookup;
    QPixmap m_glyph;
    TObject *m_selectedObject = nullptr;
    QString m_savedText;
    int m_dropDownCount = kDropDownCount;
    bool m_droppedDown = false;
    quint32 m_prevKeyTick = 0;
    quint32 m_lastKeyTick = 0;
};
