/*
 * Turns the pages of a stacked widget into tabs and switches pages as tabs are chosen. Each tab
 * stores its page number, because pages may be left out and the two counts then differ. Rebuilding
 * holds a flag that stops page switches and visibility updates until the tabs are complete.
 */
#include "lumivane/controls/tab_sets.h"

TZqTabSet::TZqTabSet(QWidget *parent) : QTabBar(parent)
{
    setDrawBase(false);
}

TNoteTabSet::TNoteTabSet(QWidget *parent) : TZqTabSet(parent)
{
    // Clicking the tab that is already current changes no index, so clicks are handled apart from
    // currentChanged and still bring its page back.
    connect(this, &QTabBar::tabBarClicked, this, [this](int tab) {
        if (m_noteBook && tab >= 0) m_noteBook->setCurrentIndex(PageOfTab(tab));
    });
    connect(this, &QTabBar::currentChanged, this, [this](int tab) {
        if (!m_rebuilding && m_noteBook && tab >= 0) m_noteBook->setCurrentIndex(PageOfTab(tab));
    });
}

void TNoteTabSet::SetNoteBook(QStackedWidget *noteBook)
{
    if (m_noteBook == noteBook) return;
    m_noteBook = noteBook;
    RebuildTabs();
}

int TNoteTabSet::PageOfTab(int tab) const
{
    return tabData(tab).toInt();
}

// With three pages and the middle one refused, tabs 0 and 1 carry pages 0 and 2. The tab of page 0
// becomes current, or the first tab if that page was refused.
void TNoteTabSet::RebuildTabs()
{
    m_rebuilding = true;
    while (count() > 0) removeTab(count() - 1);
    if (OnPrepare) OnPrepare(this);
    if (m_noteBook) {
        setUpdatesEnabled(false);
        for (int page = 0; page < m_noteBook->count(); ++page) {
            QString text = m_noteBook->widget(page)->windowTitle();
            bool accept = true;
            if (OnAttachPage)
                OnAttachPage(this, m_noteBook, page, text, accept);
            else
                accept = !text.isEmpty();
            if (!accept) continue;
            const int tab = addTab(text);
            setTabData(tab, page);
        }
        setUpdatesEnabled(true);
        int current = 0;
        for (int tab = 0; tab < count(); ++tab)
            if (PageOfTab(tab) == 0) current = tab;
        if (count() > 0) setCurrentIndex(current);
    }
    m_rebuilding = false;
    ApplyVisibility();
}

void TNoteTabSet::SelectNextTab()
{
    if (count() < 2) return;
    setCurrentIndex(currentIndex() + 1 < count() ? currentIndex() + 1 : 0);
}

void TNoteTabSet::SelectPriorTab()
{
    if (count() < 2) return;
    setCurrentIndex(currentIndex() > 0 ? currentIndex() - 1 : count() - 1);
}

void TNoteTabSet::SetVisibleRequest(bool value)
{
    m_requestedVisible = value;
    ApplyVisibility();
}

// A bar with fewer than two tabs stays hidden whatever was requested; the request is remembered
// and takes effect once a second tab arrives.
void TNoteTabSet::ApplyVisibility()
{
    setVisible(m_requestedVisible && count() > 1);
}

void TNoteTabSet::tabInserted(int index)
{
    TZqTabSet::tabInserted(index);
    if (!m_rebuilding) ApplyVisibility();
}

void TNoteTabSet::tabRemoved(int index)
{
    TZqTabSet::tabRemoved(index);
    if (!m_rebuilding) ApplyVisibility();
}
