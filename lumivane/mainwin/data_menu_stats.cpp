#include "lumivane/mainwin/data_menu_stats.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/office/batch_stats.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QMenu>

namespace {

constexpr int kCaptionStatistics = 34;
constexpr int kCaptionAllRegressions = 415;
constexpr int kResultNameLimit = 32;

TDataNode *OpenNode(TKestrom *window)
{
    TDatabus *bus = window->MainDataBus();
    if (!bus || !bus->IsActive()) return nullptr;
    TDataNode *node = window->BusActions()->SelectedNode();
    return node && node->IsOpen() && node->DataSet() ? node : nullptr;
}

TField *CurrentField(TDataNode *node)
{
    TFieldExt *ext = NodeCurrentFieldHook ? NodeCurrentFieldHook(node) : nullptr;
    return ext ? ext->Field() : nullptr;
}

int NumericFieldCount(TDataNode *node)
{
    int count = 0;
    for (TField *field : node->DataSet()->Fields())
        if (field->Visible() && dynamic_cast<TNumericField *>(field)) ++count;
    return count;
}

void FieldStats(TKestrom *window)
{
    TDataNode *node = OpenNode(window);
    TField *field = node ? CurrentField(node) : nullptr;
    if (!field) return;
    std::unique_ptr<TStatistics> stats;
    if (dynamic_cast<TNumericField *>(field))
        stats = std::make_unique<TNumericStats>();
    else if (dynamic_cast<TDateTimeField *>(field))
        stats = std::make_unique<TDateTimeStats>();
    else
        stats = std::make_unique<TStringStats>();
    stats->SetFieldName(field->FieldName());
    stats->SetCaption(node->DisplayLabel() + QLatin1Char('.') + field->DisplayLabel());
    StartBatchStats(node->DataSet(), node->MarkedSelection(), std::move(stats));
}

void AllRegressions(TKestrom *window)
{
    TDataNode *node = OpenNode(window);
    if (!node || NumericFieldCount(node) < 2) return;
    auto stats = std::make_unique<TTableRegres>();
    if (TField *field = CurrentField(node)) stats->SetFieldName(field->FieldName());
    stats->SetCaption(node->DisplayLabel());
    QString name = QStringLiteral("regr_") + node->GetTableName();
    name = name.left(kResultNameLimit);
    for (QChar &ch : name)
        if (!ch.isLetterOrNumber() && ch != u'_') ch = u'_';
    stats->SetResultFile(GetDataAreaXmlFile(name));
    StartBatchStats(node->DataSet(), node->MarkedSelection(), std::move(stats));
}

} // namespace

void AddDataMenuStats(TKestrom *window, QMenu *menu)
{
    QAction *fieldStats = menu->addAction(LexiconText(kCaptionStatistics));
    fieldStats->setObjectName(QStringLiteral("mi_FieldStats"));
    QAction *all = menu->addAction(LexiconText(kCaptionAllRegressions));
    all->setObjectName(QStringLiteral("mi_AllRegressions"));
    QObject::connect(fieldStats, &QAction::triggered, window,
                     [window] { RunGuarded([window] { FieldStats(window); }); });
    QObject::connect(all, &QAction::triggered, window,
                     [window] { RunGuarded([window] { AllRegressions(window); }); });
    QObject::connect(menu, &QMenu::aboutToShow, window, [window, fieldStats, all] {
        TDataNode *node = OpenNode(window);
        fieldStats->setEnabled(node && CurrentField(node));
        all->setEnabled(node && NumericFieldCount(node) > 1);
    });
}
