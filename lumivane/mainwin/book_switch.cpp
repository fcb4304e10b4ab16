/*
 * Mirrors the pages of a node's work book as tabs and writes the chosen tab back as the book's
 * page. The data link reports the data set opening or closing, and a queued Rebuild then looks up
 * the owning node and makes the tabs anew. Edits go to the work book first and the tabs follow
 * from it. While m_switching is set, the tab bar's change signal is ignored, so half-built states
 * are not written back.
 */
#include "lumivane/mainwin/book_switch.h"

#include "lumivane/foundation/proc_queue.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/views/view_state.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/scope_guard.h"

#include <QTabBar>

namespace {

// Does nothing itself: its address, together with the switch, names the queued rebuild so that
// repeated requests count as one.
void RebuildIdentity() {}

} // namespace

class TWorkBookLink : public TDataLink {
public:
    explicit TWorkBookLink(TBookSwitch *owner) : m_owner(owner) {}

protected:
    // Opening or closing the data set rebuilds the tabs later, once.
    void ActiveChanged() override { m_owner->QueueRebuild(); }

private:
    TBookSwitch *m_owner;
};

TBookSwitch::TBookSwitch(QObject *parent)
    : QObject(parent), m_link(std::make_unique<TWorkBookLink>(this))
{}

TBookSwitch::~TBookSwitch()
{
    // Set first, because letting the data source go can report a change and so ask for a rebuild;
    // after the queue has been cleared, nothing may post a call that captured this object.
    m_destroying = true;
    CancelQueuedCalls(this);
    SetTabSet(nullptr);
    m_link->SetDataSource(nullptr);
}

TDataSource *TBookSwitch::DataSource() const
{
    return m_link->DataSource();
}

void TBookSwitch::SetDataSource(TDataSource *source)
{
    if (source == m_link->DataSource()) return;
    m_link->SetDataSource(source);
    // Queued even if the link has already asked for it while changing sources; the requests merge
    // into one rebuild.
    QueueRebuild();
}

void TBookSwitch::SetTabSet(QTabBar *tabs)
{
    if (tabs == m_tabs) return;
    if (m_tabConnection) QObject::disconnect(m_tabConnection);
    m_tabConnection = {};
    m_tabs = tabs;
    if (!tabs) return;
    m_tabConnection = connect(tabs, &QTabBar::currentChanged, this,
                              [this](int index) { RunGuarded([&] { TabChanged(index); }); });
    Rebuild();
}

void TBookSwitch::SetShowPages(bool value)
{
    if (value == m_showPages) return;
    m_showPages = value;
    Rebuild();
}

void TBookSwitch::QueueRebuild()
{
    if (m_destroying) return;
    GetProcQueue()->PostCall(this, &RebuildIdentity, [this] { Rebuild(); });
}

void TBookSwitch::Rebuild()
{
    if (!m_tabs || m_destroying) return;
    TDataSet *dataSet = m_link->DataSet();
    m_node = dataSet ? GetOwningDataNode(dataSet) : nullptr;
    // Removing and adding tabs makes Qt report a new current tab. Without the flag those reports
    // would overwrite the book's page before it is read below.
    m_switching = true;
    {
        TOnFailure done([this] { m_switching = false; });
        while (m_tabs->count() > 0) m_tabs->removeTab(0);
        if (m_showPages && m_node && m_node->IsWorkBookStored()) {
            TFieldGroups *book = m_node->WorkBook();
            for (int i = 0; i < book->Count(); ++i)
                m_tabs->addTab(book->Clusters(i)->DisplayName());
            // The stored page may no longer fit the pages, so it is validated before being read; a
            // negative page selects the first tab.
            book->ValidatePage();
            const int page = book->Page();
            m_tabs->setCurrentIndex(page < 0 ? 0 : page);
        }
    }
    m_switching = false;
    if (m_tabs->count() > 0) ApplyTab();
    m_tabs->setVisible(m_tabs->count() > 0);
}

void TBookSwitch::TabChanged(int)
{
    if (!m_switching) ApplyTab();
}

void TBookSwitch::ApplyTab()
{
    if (m_node && m_tabs && m_node->IsWorkBookStored())
        m_node->WorkBook()->SetPage(m_tabs->currentIndex());
}

bool TBookSwitch::IsValidPage(TField *field, int page) const
{
    // The node is tested before its data set is compared. A field of another node's data set is
    // refused, as is a page outside 0 to Count() - 1.
    return field && m_node && m_node->IsWorkBookStored() && field->DataSet() == m_node->DataSet() &&
           page >= 0 && page < m_node->WorkBook()->Count();
}

bool TBookSwitch::AddFieldToPage(TField *field, int page)
{
    if (!IsValidPage(field, page)) return false;
    TFieldCollection *fields = m_node->WorkBook()->PageFields(page);
    if (!fields->Contains(field)) fields->AddField(field);
    if (m_tabs && page == m_tabs->currentIndex()) ApplyTab();
    return true;
}

bool TBookSwitch::RemoveFieldFromPage(TField *field, int page)
{
    if (!IsValidPage(field, page)) return false;
    TFieldGroups *book = m_node->WorkBook();
    TFieldCollection *fields = book->PageFields(page);
    // Runs backwards because deleting an entry moves the later ones down.
    for (int i = fields->Count() - 1; i >= 0; --i)
        if (fields->FieldAt(i) == field) fields->Delete(i);
    if (fields->Count() == 0) {
        book->Delete(page);
        Rebuild();
    } else if (m_tabs && page == m_tabs->currentIndex()) {
        ApplyTab();
    }
    return true;
}

void TBookSwitch::MoveFieldToPage(TField *field, int from, int to)
{
    // Adding first means a refused target leaves the field where it was. It also uses the target
    // number before an emptied source page goes: moving the last field of page 0 to page 2 fills
    // page 2, which then becomes page 1.
    if (AddFieldToPage(field, to)) RemoveFieldFromPage(field, from);
}

void TBookSwitch::MoveFieldInPage(int from, int to)
{
    if (!m_tabs || !m_node || !m_node->IsWorkBookStored()) return;
    const int page = m_tabs->currentIndex();
    if (page < 0 || page >= m_node->WorkBook()->Count()) return;
    TFieldCollection *fields = m_node->WorkBook()->PageFields(page);
    if (from < 0 || from >= fields->Count() || to < 0 || to >= fields->Count()) return;
    fields->Items(from)->SetIndex(to);
}

void TBookSwitch::MovePage(int index, int newIndex)
{
    if (!m_node || !m_node->IsWorkBookStored()) return;
    TFieldGroups *book = m_node->WorkBook();
    if (index < 0 || index >= book->Count() || newIndex < 0 || newIndex >= book->Count()) return;
    book->Items(index)->SetIndex(newIndex);
    // The moved page becomes the current one, and Rebuild reads that back to select its tab.
    book->SetPage(newIndex);
    Rebuild();
}

bool TBookSwitch::CanSwitch() const
{
    // isHidden is false for a bar not hidden itself but whose window is not shown yet, so such a
    // bar still counts.
    return !m_switching && m_tabs && !m_tabs->isHidden() && m_tabs->count() > 1;
}

void TBookSwitch::NextPage()
{
    Step(1);
}

void TBookSwitch::PriorPage()
{
    Step(-1);
}

// Wraps round at both ends: with three tabs, a step of 1 from tab 2 gives 3 and so 0, and a step
// of -1 from tab 0 gives -1 and so 2. The tab bar's signal is held off and the page applied once
// afterwards.
void TBookSwitch::Step(int delta)
{
    if (!CanSwitch()) return;
    const int current = m_tabs->currentIndex();
    int index = current + delta;
    if (index < 0) index = m_tabs->count() - 1;
    if (index >= m_tabs->count()) index = 0;
    if (index == current) return;
    m_switching = true;
    {
        TOnFailure done([this] { m_switching = false; });
        m_tabs->setCurrentIndex(index);
    }
    m_switching = false;
    ApplyTab();
}
