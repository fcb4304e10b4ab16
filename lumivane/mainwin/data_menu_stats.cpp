/*
 * Adds four statistics items to a menu and starts the matching batch run over the selected node's
 * rows. Each command builds a statistics object, fills in its field names and caption, and hands
 * it to StartBatchStats with the data set and the node's marked selection. OpenNode and
 * CurrentField decide what a command works on, and the menu's aboutToShow handler uses the same
 * two functions, so the enabled states and the commands start from the same node and field. The
 * two regressions share one function and differ only in the regressor passed in.
 */
#include "lumivane/mainwin/data_menu_stats.h"

#include "lumivane/designer/prop_pages.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_set_utils.h"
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
constexpr int kCaptionLinearRegression = 208;
constexpr int kCaptionQuadraticRegression = 209;
constexpr int kCaptionAllRegressions = 415;
// Longest name of a regression table's result, in characters, with its prefix counted in.
constexpr int kResultNameLimit = 32;
// Limit for each of the three names in a regression's caption, so that one long name can't crowd
// out the others.
constexpr int kRegressionNameLimit = 12;

// Null unless the bus is active and the selected node is open with a data set, so callers may use
// DataSet() without a further test.
TDataNode *OpenNode(TKestrom *window)
{
    TDatabus *bus = window->MainDataBus();
    if (!bus || !bus->IsActive()) return nullptr;
    TDataNode *node = window->BusActions()->SelectedNode();
    return node && node->IsOpen() && node->DataSet() ? node : nullptr;
}

// The current field comes through a hook that may be unset; then there is no current field and the
// column statistics have nothing to work on.
TField *CurrentField(TDataNode *node)
{
    TFieldExt *ext = NodeCurrentFieldHook ? NodeCurrentFieldHook(node) : nullptr;
    return ext ? ext->Field() : nullptr;
}

// Statistics are kept for numbers, dates and times, and texts.
bool HasStatistics(const TField *field)
{
    return field && (dynamic_cast<const TNumericField *>(field) ||
                     dynamic_cast<const TDateTimeField *>(field) ||
                     dynamic_cast<const TStringField *>(field));
}

// Hidden fields don't count. The node must be non-null and have a data set, as OpenNode ensures.
int NumericFieldCount(TDataNode *node)
{
    int count = 0;
    for (TField *field : node->DataSet()->Fields())
        if (field->Visible() && dynamic_cast<TNumericField *>(field)) ++count;
    return count;
}

// The kind of statistics follows the field's class, and the last branch takes whatever is neither
// number nor date as text. It relies on the menu enabling the item only for fields that
// HasStatistics accepts.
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
    // A node labelled "Orders" with a field labelled "Price" gives the caption "Orders.Price".
    stats->SetCaption(node->DisplayLabel() + QLatin1Char('.') + field->DisplayLabel());
    // The object is moved away here, so everything it needs must be set before this call.
    StartBatchStats(node->DataSet(), node->MarkedSelection(), std::move(stats));
}

// The axes of the regression are asked for; on OK the fit runs over the node's rows (its marked
// rows when it has some).
void RunRegression(TKestrom *window, std::unique_ptr<TRegressor> regressor, int caption)
{
    TDataNode *node = OpenNode(window);
    if (!node) return;
    TDataSet *ds = node->DataSet();
    TRegr1Adapter axes;
    axes.SetDataSet(ds);
    // Cancelling leaves with nothing started, and the regressor is destroyed with its pointer.
    if (!EditRegression(LexiconText(caption), &axes, false)) return;
    window->update();
    regressor->SetXLn(axes.XLn());
    regressor->SetYLn(axes.YLn());
    regressor->SetYLabel(axes.YField());
    regressor->SetXLabel(axes.XField());
    // The axes come from the dialog as field labels, which serve as they are for the axis
    // captions; the run also gets the field names looked up from them.
    regressor->SetFieldName(FieldNameByLabel(ds, axes.YField()));
    regressor->SetXFieldName(FieldNameByLabel(ds, axes.XField()));
    // The three-argument form of arg fills all places in one pass, so a "%2" inside a node's label
    // stays plain text and is not replaced.
    regressor->SetCaption(QStringLiteral("%1 (%2 - %3)")
                              .arg(EllipsizeText(node->DisplayLabel(), kRegressionNameLimit),
                                   EllipsizeText(axes.YField(), kRegressionNameLimit),
                                   EllipsizeText(axes.XField(), kRegressionNameLimit)));
    StartBatchStats(ds, node->MarkedSelection(), std::move(regressor));
}

void AllRegressions(TKestrom *window)
{
    TDataNode *node = OpenNode(window);
    // A regression needs a pair of fields, so a single numeric field leaves nothing to compute.
    if (!node || NumericFieldCount(node) < 2) return;
    auto stats = std::make_unique<TTableRegres>();
    // Optional here: the run covers the table and also starts without a current field.
    if (TField *field = CurrentField(node)) stats->SetFieldName(field->FieldName());
    stats->SetCaption(node->DisplayLabel());
    // The prefix takes 5 of the 32 characters, which leaves 27 for the table name. "dbo.Order
    // Items" becomes "regr_dbo_Order_Items"; letters of any alphabet stay, as the test is
    // Unicode's. Each character is replaced by exactly one, so cutting first still keeps the
    // limit.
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
    QAction *linear = menu->addAction(LexiconText(kCaptionLinearRegression));
    linear->setObjectName(QStringLiteral("mi_Regression"));
    QAction *quadratic = menu->addAction(LexiconText(kCaptionQuadraticRegression));
    quadratic->setObjectName(QStringLiteral("mi_Regression2"));
    QAction *all = menu->addAction(LexiconText(kCaptionAllRegressions));
    all->setObjectName(QStringLiteral("mi_AllRegressions"));
    QObject::connect(fieldStats, &QAction::triggered, window,
                     [window] { RunGuarded([window] { FieldStats(window); }); });
    // A new regressor is made for each click, because the run takes over the one it is given.
    QObject::connect(linear, &QAction::triggered, window, [window] {
        RunGuarded([window] {
            RunRegression(window, std::make_unique<TRegression>(), kCaptionLinearRegression);
        });
    });
    QObject::connect(quadratic, &QAction::triggered, window, [window] {
        RunGuarded([window] {
            RunRegression(window, std::make_unique<TRegression2>(), kCaptionQuadraticRegression);
        });
    });
    QObject::connect(all, &QAction::triggered, window,
                     [window] { RunGuarded([window] { AllRegressions(window); }); });
    QObject::connect(menu, &QMenu::aboutToShow, window, [=] {
        TDataNode *node = OpenNode(window);
        TField *field = node ? CurrentField(node) : nullptr;
        // The item names its column while it can run.
        const bool stats = HasStatistics(field);
        fieldStats->setEnabled(stats);
        // Put together from the lexicon text every time, so column names of earlier openings don't
        // pile up. The field can be used here because HasStatistics is false for null.
        fieldStats->setText(stats ? LexiconText(kCaptionStatistics) + QStringLiteral(" - ") +
                                        field->DisplayLabel()
                                  : LexiconText(kCaptionStatistics));
        // The same limit of two numeric fields that AllRegressions tests when it runs.
        const bool fits = node && NumericFieldCount(node) > 1;
        linear->setEnabled(fits);
        quadratic->setEnabled(fits);
        all->setEnabled(fits);
    });
}
