#pragma once
// Tab sets: TZqTabSet, and TNoteTabSet, whose tabs select the pages of a notebook (a stacked
// widget whose pages carry their names as window titles). A note tab set with fewer than two
// tabs hides itself.

#include <QPointer>
#include <QStackedWidget>
#include <QTabBar>

#include <functional>

class TZqTabSet : public QTabBar {
public:
    explicit TZqTabSet(QWidget *parent = nullptr);
};

class TNoteTabSet;
/// Offered each page while the tabs are rebuilt: the text may change, accept may be cleared.
using TAttachPageProc = std::function<void(TNoteTabSet *sender, QStackedWidget *noteBook,
                                           int pageIndex, QString &text, bool &accept)>;

class TNoteTabSet : public TZqTabSet {
public:
    explicit TNoteTabSet(QWidget *parent = nullptr);

    QStackedWidget *NoteBook() const { return m_noteBook; }
    void SetNoteBook(QStackedWidget *noteBook);
    /// Clears the tabs, fires OnPrepare, then offers every page in order; the tab of page 0
    /// (else the first) becomes current.
    void RebuildTabs();
    void SelectNextTab();
    void SelectPriorTab();
    /// The notebook page a tab selects.
    int PageOfTab(int tab) const;

    /// The requested visibility; the tab set shows only with it and more than one tab.
    bool RequestedVisible() const { return m_requestedVisible; }
    void SetVisibleRequest(bool value);

    std::function<void(TNoteTabSet *sender)> OnPrepare;
    TAttachPageProc OnAttachPage;

protected:
    void tabInserted(int index) override;
    void tabRemoved(int index) override;

private:
    void ApplyVisibility();

    QPointer<QStackedWidget> m_noteBook;
    bool m_requestedVisible = true;
    bool m_rebuilding = false;
};
