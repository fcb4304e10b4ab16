#include "lumivane/views/mono_grid_list.h"

#include "platform/db/fields.h"

LV_PUBLISHED(TMonoGridList, TDbListView) {}

TMonoGridList::TMonoGridList(TComponent *owner, QWidget *parent) : TDbListView(owner, parent)
{
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    setFocusPolicy(Qt::StrongFocus);
}

TMonoGridList::~TMonoGridList()
{
    // The look-up node may outlive the editor: it is not left on the chosen record.
    if (m_attached) {
        try {
            Detach();
        } catch (...) {}
    }
}

void TMonoGridList::Attach(TDataSource *source, const QString &field)
{
    if (m_attached) Detach();
    TDataSet *ds = source ? source->DataSet() : nullptr;
    m_home = ds && ds->Active() && !ds->IsEmpty() ? ds->GetBookmark() : TBookmark();
    m_attached = true;
    SetDataSource(source);
    SetDataField(field);
    Rebuild();
}

void TMonoGridList::Detach()
{
    if (!m_attached) return;
    m_attached = false;
    // The source lets go of the list when it is freed, so a data set is only reached through
    // a source that still lives.
    TDataSet *ds = DataSource() ? DataSource()->DataSet() : nullptr;
    SetDataSource(nullptr);
    if (ds && ds->Active() && !m_home.isEmpty() && ds->BookmarkValid(m_home))
        ds->GotoBookmark(m_home);
    m_home.clear();
}

bool TMonoGridList::Locate(const QString &text, const QString &condition)
{
    return LocateText(text, condition);
}

QStringList TMonoGridList::RowTexts() const
{
    QStringList texts;
    for (int i = 0; i < Scroller()->RecordCount(); ++i) texts << Scroller()->RowText(i);
    return texts;
}

bool TMonoGridList::IsRowAt(const QPoint &point) const
{
    int col = -1, row = -1;
    MouseToCell(point, col, row);
    return row >= 0 && row < Scroller()->RecordCount();
}
