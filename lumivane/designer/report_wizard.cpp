/*
 * Leads the user through creating a print report for a data node and writes the matching Excel or
 * Word template. ReportWizard fills a temporary reporter on the settings page, asks for the
 * application, the layout and, for two or more detail nodes, which of them to print. The pages are
 * chained through LinkedPage: the type page enables the layout page, which in turn enables the
 * detail page, and state changes travel back to the wizard's buttons through callbacks. After OK
 * the template is written first, then a report task takes over the reporter's settings and is
 * chained into the node's OnPrint. Each exit with false comes before that chaining, so OnPrint is
 * then unchanged.
 */
#include "lumivane/designer/report_wizard.h"

#include "lumivane/controls/str_view.h"
#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/office/excel_docs.h"
#include "lumivane/office/word_docs.h"
#include "lumivane/tasks/report_tasks.h"
#include "lumivane/tasks/run_tasks.h"
#include "platform/db/dataset.h"
#include "platform/gui/forms.h"

#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kModalOk = 1;
// The kMsg numbers are looked up with WizardMessageText and the kLex numbers with LexiconText; the
// two kinds are not interchangeable.
constexpr int kMsgTypePage = 50094;
constexpr int kMsgSettingsPage = 50095;
constexpr int kMsgModelPage = 50096;
constexpr int kMsgDetailsPage = 50101;
constexpr int kLexReport = 91;
constexpr int kLexReports = 92;
constexpr int kLexForm = 4;
constexpr int kLexFormAndTable = 12;
constexpr int kLexTable = 2;
constexpr int kLexPattern = 312;
constexpr int kLexNewDoc = 313;
constexpr int kLexCurrentDoc = 314;
constexpr int kIconSize = 32;
// LayoutPicture draws at fixed coordinates that fit this size, so a change here needs new
// coordinates there. The layout page also uses half the height for its top spacer.
constexpr int kPictureWidth = 64;
constexpr int kPictureHeight = 48;

QLabel *IconLabel(QWidget *parent, const QString &name, const QString &theme,
                  QStyle::StandardPixmap fallback)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    const QIcon icon = QIcon::fromTheme(theme, parent->style()->standardIcon(fallback));
    label->setPixmap(icon.pixmap(kIconSize, kIconSize));
    // A label does not react to clicks by itself. The parent gets its mouse events through
    // eventFilter, so a parent passed here must override that method for the icon to do anything.
    label->installEventFilter(parent);
    return label;
}

/// The layout diagrams: 1 a form (labels beside fields), 2 a table (a grid), 3 a form over a
/// table.
QPixmap LayoutPicture(int kind)
{
    QPixmap picture(kPictureWidth, kPictureHeight);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setPen(QColor(0x60, 0x60, 0x60));
    // The outline pen adds one pixel to the right and bottom, so 63 x 47 keeps the frame inside
    // the 64 x 48 picture.
    painter.drawRect(0, 0, kPictureWidth - 1, kPictureHeight - 1);
    // Each row takes 8 pixels: a grey label bar and an outlined field that starts one pixel
    // higher. formRows(8, 4) puts the bars at y = 8, 16, 24 and 32.
    const auto formRows = [&](int top, int rows) {
        for (int r = 0; r < rows; ++r) {
            const int y = top + r * 8;
            painter.fillRect(6, y, 18, 4, QColor(0x90, 0x90, 0x90));
            painter.drawRect(28, y - 1, 30, 6);
        }
    };
    const auto grid = [&](int top, int rows) {
        painter.fillRect(6, top, 52, 6, QColor(0x40, 0x70, 0xb0));
        // One line more than there are rows, because the last row needs a closing line. grid(24,
        // 2) has its header at 24 to 30 and lines at 30, 36 and 42; the four 13-pixel columns end
        // at 58, level with the header.
        for (int r = 0; r <= rows; ++r) painter.drawLine(6, top + 6 + r * 6, 58, top + 6 + r * 6);
        for (int c = 0; c <= 4; ++c)
            painter.drawLine(6 + c * 13, top, 6 + c * 13, top + 6 + rows * 6);
    };
    if (kind == 1) formRows(8, 4);
    if (kind == 2) grid(6, 5);
    if (kind == 3) {
        formRows(6, 2);
        grid(24, 2);
    }
    return picture;
}

void SetOwnLayoutMargins(QLayout *layout)
{
    layout->setContentsMargins(12, 12, 12, 12);
}

/// The node's visible detail nodes that have data.
QList<TDataNode *> DetailNodesOf(TDataNode *node)
{
    QList<TDataNode *> details;
    // Child nodes of other kinds give null from AsDataNode and are passed over. The DataSet test
    // lets the wizard use the data sets of this list without checking them again.
    for (TProtoNode *child : node->VisibleChildList())
        if (TDataNode *data = child->AsDataNode(); data && data->DataSet()) details << data;
    return details;
}

bool IsWordTemplate(const QString &path)
{
    // The prefix test accepts dot, dotx and dotm in either case, but not docx. Only the part after
    // the last point counts.
    return QFileInfo(path).suffix().startsWith(QLatin1String("dot"), Qt::CaseInsensitive);
}

bool IsExcelTemplate(const QString &path)
{
    return QFileInfo(path).suffix().startsWith(QLatin1String("xlt"), Qt::CaseInsensitive);
}

/// Puts the report into the node's OnPrint: a node that prints with another task already
/// offers both in a task menu captioned "Reports".
void ChainReportTask(TDataNode *node, TProTask *task)
{
    // The new task does not displace the old one: both go into GatherTasks, and its result becomes
    // the node's print task.
    node->SetDataTask(dteOnPrint,
                      GatherTasks(node->DataTask(dteOnPrint), task, LexiconText(kLexReports)));
}

} // namespace

// ---- TRTypeDlg ---------------------------------------------------------------------------------

LV_PUBLISHED(TRTypeDlg, TDlgForm) {}

TRTypeDlg::TRTypeDlg(TComponent *owner) : TDlgForm(owner)
{
    setObjectName(QStringLiteral("RTypeDlg"));
    auto *layout = new QGridLayout(this);
    SetOwnLayoutMargins(layout);
    X = IconLabel(this, QStringLiteral("X"), QStringLiteral("x-office-spreadsheet"),
                  QStyle::SP_FileIcon);
    W = IconLabel(this, QStringLiteral("W"), QStringLiteral("x-office-document"),
                  QStyle::SP_FileIcon);
    // Both applications are the built-in document engine: always installed.
    xlt = new QRadioButton(QStringLiteral("Excel"), this);
    // The object name doubles as the file extension: m_filter is built from caption and name,
    // giving "Excel|*.xltx" here and "Word|*.dotx" for the other button. Renaming the button
    // changes the filter.
    xlt->setObjectName(QStringLiteral("xltx"));
    dot = new QRadioButton(QStringLiteral("Word"), this);
    dot->setObjectName(QStringLiteral("dotx"));
    layout->addWidget(X, 0, 0);
    layout->addWidget(xlt, 0, 1);
    layout->addWidget(W, 1, 0);
    layout->addWidget(dot, 1, 1);
    Pattern = new QGroupBox(LexiconText(kLexPattern), this);
    Pattern->setObjectName(QStringLiteral("Pattern"));
    auto *patternLayout = new QVBoxLayout(Pattern);
    // These two buttons have the group box as parent, so they exclude each other without affecting
    // the Excel and Word pair, whose parent is the page.
    NewDoc = new QRadioButton(LexiconText(kLexNewDoc), Pattern);
    NewDoc->setObjectName(QStringLiteral("NewDoc"));
    CurrentDoc = new QRadioButton(LexiconText(kLexCurrentDoc), Pattern);
    CurrentDoc->setObjectName(QStringLiteral("CurrentDoc"));
    patternLayout->addWidget(NewDoc);
    patternLayout->addWidget(CurrentDoc);
    layout->addWidget(Pattern, 2, 0, 1, 2);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(3, 1);
    xlt->setChecked(true);
    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setInterval(1000);
    // Polls once a second for an active document. Stopping the timer during the check makes the
    // next interval start only after the check has ended, however long it took.
    connect(Timer, &QTimer::timeout, this, [this] {
        Timer->stop();
        UpdatePattern();
        Timer->start();
    });
    Timer->start();
    connect(xlt, &QRadioButton::clicked, this, [this] { RadioClicked(xlt); });
    connect(dot, &QRadioButton::clicked, this, [this] { RadioClicked(dot); });
    m_filter = QStringLiteral("%1|*.%2").arg(xlt->text(), xlt->objectName());
    UpdatePattern();
}

bool TRTypeDlg::ExcelChosen() const
{
    // isEnabled is also false while the whole page is disabled, so a checked button on a disabled
    // page does not count as a choice and CanFinish then fails.
    return xlt->isChecked() && xlt->isEnabled();
}

bool TRTypeDlg::WordChosen() const
{
    return dot->isChecked() && dot->isEnabled();
}

bool TRTypeDlg::NewDocChosen() const
{
    return NewDoc->isChecked();
}

bool TRTypeDlg::CanFinish()
{
    return ExcelChosen() || WordChosen();
}

void TRTypeDlg::showEvent(QShowEvent *event)
{
    TDlgForm::showEvent(event);
    m_filter = QStringLiteral("%1|*.%2").arg(xlt->text(), xlt->objectName());
    if (xlt->isEnabled()) xlt->setChecked(true);
    if (dot->isEnabled() && !xlt->isChecked()) dot->setChecked(true);
    // setChecked does not emit clicked, so RadioClicked has not run for the selection made above;
    // the pattern group and the finish state must be updated here.
    UpdatePattern();
    UpdateFinishState();
}

void TRTypeDlg::changeEvent(QEvent *event)
{
    TDlgForm::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Passes this page's state on, so that disabling it also disables the layout page, and
        // through that page's own changeEvent the detail page.
        EnableLinkedPage(isEnabled());
        DoPageStateChanged(0, 0);
    }
}

bool TRTypeDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == X) xlt->setFocus();
        if (watched == W) dot->setFocus();
    }
    return TDlgForm::eventFilter(watched, event);
}

void TRTypeDlg::RadioClicked(QRadioButton *button)
{
    m_filter = QStringLiteral("%1|*.%2").arg(button->text(), button->objectName());
    UpdatePattern();
    UpdateFinishState();
}

void TRTypeDlg::UpdatePattern()
{
    // An open workbook or document of a running application is never seen: the report always
    // goes into a new document.
    const bool active = (ExcelChosen() || WordChosen()) && TExcelMan::GetActiveOfficeDocument();
    Pattern->setEnabled(active);
    // If CurrentDoc was checked and the active document has gone, the next call returns the choice
    // to NewDoc. While a document is active, an existing choice is left alone.
    if (!active || (!NewDoc->isChecked() && !CurrentDoc->isChecked())) NewDoc->setChecked(true);
}

// ---- TRModelDlg --------------------------------------------------------------------------------

LV_PUBLISHED(TRModelDlg, TDlgForm) {}

TRModelDlg::TRModelDlg(TComponent *owner) : TDlgForm(owner)
{
    setObjectName(QStringLiteral("RModelDlg"));
    auto *layout = new QGridLayout(this);
    SetOwnLayoutMargins(layout);
    // Stands in for the height lost when the form-and-table row is hidden; SetMasterDetailShown
    // shows exactly one of the two.
    m_topSpace = new QWidget(this);
    m_topSpace->setFixedHeight(kPictureHeight / 2);
    m_topSpace->hide();
    layout->addWidget(m_topSpace, 0, 0, 1, 2);
    const auto picture = [this](const QString &name, int kind) {
        auto *label = new QLabel(this);
        label->setObjectName(name);
        label->setPixmap(LayoutPicture(kind));
        label->installEventFilter(this);
        return label;
    };
    Img1 = picture(QStringLiteral("Img1"), 1);
    Img2 = picture(QStringLiteral("Img2"), 2);
    Img3 = picture(QStringLiteral("Img3"), 3);
    rb_Form = new QRadioButton(LexiconText(kLexForm), this);
    rb_Form->setObjectName(QStringLiteral("rb_Form"));
    rb_MastDet = new QRadioButton(LexiconText(kLexFormAndTable), this);
    rb_MastDet->setObjectName(QStringLiteral("rb_MastDet"));
    rb_Table = new QRadioButton(LexiconText(kLexTable), this);
    rb_Table->setObjectName(QStringLiteral("rb_Table"));
    layout->addWidget(Img1, 1, 0);
    layout->addWidget(rb_Form, 1, 1);
    // The pictures are numbered by layout kind, not by position: Img3 belongs to the
    // form-and-table row and Img2 to the table row below it. The event filter relies on the same
    // pairing.
    layout->addWidget(Img3, 2, 0);
    layout->addWidget(rb_MastDet, 2, 1);
    layout->addWidget(Img2, 3, 0);
    layout->addWidget(rb_Table, 3, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(4, 1);
    rb_Form->setChecked(true);
    for (QRadioButton *button : {rb_Form, rb_MastDet, rb_Table})
        connect(button, &QRadioButton::clicked, this, [this] { Changed(); });
}

void TRModelDlg::SetMasterDetailShown(bool value)
{
    rb_MastDet->setVisible(value);
    Img3->setVisible(value);
    // A hidden button must not stay selected, so the choice falls back to the form. This does not
    // emit clicked, and Changed is not called from here.
    if (!value && rb_MastDet->isChecked()) rb_Form->setChecked(true);
    m_topSpace->setVisible(!value);
}

TReportDataModel TRModelDlg::DataModel() const
{
    if (rb_Table->isChecked()) return rdmTable;
    // isHidden tells whether the button itself was hidden on purpose. isVisible would not do: it
    // is also false once the wizard has closed, which is when the result is read, and
    // form-and-table would then turn into a plain form.
    if (rb_MastDet->isChecked() && !rb_MastDet->isHidden()) return rdmOne2Many;
    return rdmForm;
}

void TRModelDlg::showEvent(QShowEvent *event)
{
    TDlgForm::showEvent(event);
    rb_Form->setText(LexiconText(kLexForm));
    rb_MastDet->setText(LexiconText(kLexFormAndTable));
    rb_Table->setText(LexiconText(kLexTable));
}

void TRModelDlg::changeEvent(QEvent *event)
{
    TDlgForm::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) Changed();
}

bool TRModelDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        QRadioButton *button = watched == Img1   ? rb_Form
                               : watched == Img2 ? rb_Table
                               : watched == Img3 ? rb_MastDet
                                                 : nullptr;
        if (button) {
            // Checking the button from code emits no clicked signal, so Changed has to be called
            // by hand to update the linked page and the wizard.
            button->setChecked(true);
            Changed();
        }
    }
    return TDlgForm::eventFilter(watched, event);
}

void TRModelDlg::Changed()
{
    // The detail page is open only for form-and-table on an enabled page. Choosing the form or the
    // table, or disabling this page, closes it again.
    EnableLinkedPage(isEnabled() && rb_MastDet->isChecked() && !rb_MastDet->isHidden());
    DoPageStateChanged(0, 0);
}

// ---- ReportWizard ------------------------------------------------------------------------------

bool ReportWizard(void *, TFactoryData &data)
{
    TDataNode *node = data.Target ? data.Target->AsDataNode() : nullptr;
    if (!data.Bus || !node) return false;
    ShowHourglass();
    // Restores the cursor on every return below, including cancel.
    auto restoreCursor = qScopeGuard([] { RestoreCursor(); });
    auto *wizard = new TWizardDlg(Screen().ActiveForm());
    TWizardDlg *w = wizard;
    // The temporary reporter and the wizard go in any case.
    std::unique_ptr<TReporter> reporter(
        static_cast<TReporter *>(TProTask::CreateNew(TReporter::StaticClassInfo(), data.Bus)));
    // Declared after the reporter and therefore run before the reporter is destroyed. Keep this
    // order, because the settings page works on the reporter.
    auto freeWizard = qScopeGuard([&w] { FreeFormSafely(w); });
    if (!reporter) return false;
    reporter->SetUniqueTitle(LexiconText(kLexReport) + QStringLiteral(" - ") +
                             node->DisplayLabel());
    reporter->SetDataModel(rdmForm);
    wizard->SetCaption(TaskWizardCaption(TReporter::StaticClassInfo(), true));

    // The page edits the temporary reporter directly, so the file name entered there can be read
    // back with GetLocalFile after OK.
    AddTaskPropsPage(wizard, reporter.get(), nullptr, QString(),
                     WizardMessageText(kMsgSettingsPage));
    auto *type = new TRTypeDlg(wizard);
    type->OnCanFinish = [wizard](TDlgForm *) { wizard->PageValid(); };
    type->OnCannotFinish = [wizard](TDlgForm *) { wizard->PageInvalid(); };
    type->OnPageStateChanged = [wizard](TDlgForm *, int, int) { wizard->UpdateButtons(); };
    wizard->AddPage(type, WizardMessageText(kMsgTypePage));

    const QList<TDataNode *> details = DetailNodesOf(node);
    auto *model = new TRModelDlg(wizard);
    model->SetMasterDetailShown(!details.isEmpty());
    model->OnPageStateChanged = [wizard](TDlgForm *, int, int) { wizard->UpdateButtons(); };
    type->LinkedPage = model;
    wizard->AddPage(model, WizardMessageText(kMsgModelPage));

    TFlatMenu *detailPage = nullptr;
    // A single detail node needs no question and is taken as it is; the page exists only from two
    // nodes on, and detailPage stays null otherwise.
    if (details.size() >= 2) {
        detailPage = new TFlatMenu(wizard);
        TStrView *list = detailPage->Menu();
        list->SetCheckboxes(true);
        list->ManualSort = true;
        // The data set travels with its list item and is cast back to TDataSet after OK, so
        // nothing but a TDataSet may be attached here.
        for (TDataNode *detail : details) list->AddItem(detail->DisplayLabel(), detail->DataSet());
        list->SetChecked(0, true);
        model->LinkedPage = detailPage;
        wizard->AddPage(detailPage, WizardMessageText(kMsgDetailsPage));
        // The layout page starts with the form selected, which needs no details; its Changed
        // enables this page once form-and-table is chosen.
        detailPage->setEnabled(false);
    }

    if (wizard->ShowModalWizard() != kModalOk) return false;

    const bool excel = type->ExcelChosen();
    const bool word = type->WordChosen();
    QString path = reporter->GetLocalFile();
    // A file from the settings page is used only if it exists and has a template extension.
    // Otherwise a new unique name in the documents folder replaces it, for example for an empty
    // name or a docx file.
    const bool keep = !path.isEmpty() && QFileInfo(path).isFile() &&
                      (IsWordTemplate(path) || IsExcelTemplate(path));
    if (!keep) {
        path = MakeUniqueFileName(excel ? QStringLiteral("Rep.xltx") : QStringLiteral("Rep.dotx"),
                                  GetDocumentsFolder(), false, false);
        reporter->SetURL(path);
    }

    const TReportDataModel dataModel = model->DataModel();
    // The main data set feeds the form part and detailSets the tables. A form gets the node's data
    // set and no details, a table gets null and the node's data set as the only detail, and
    // form-and-table gets the node's data set plus the chosen details.
    TDataSet *dataSet = dataModel == rdmTable ? nullptr : node->DataSet();
    QList<TDataSet *> detailSets;
    if (dataModel == rdmTable) {
        detailSets << node->DataSet();
    } else if (dataModel == rdmOne2Many) {
        if (detailPage) {
            TStrView *list = detailPage->Menu();
            for (int i = 0; i < list->Count(); ++i)
                if (list->IsChecked(i))
                    detailSets << static_cast<TDataSet *>(TStrView::ItemObject(list->Item(i)));
        } else {
            for (TDataNode *detail : details) detailSets << detail->DataSet();
        }
    }

    // The extension of a kept file outweighs the type page. With an existing Offer.dotx and Excel
    // chosen, keep is true and the Excel test fails, so excelReport is false and wordReport true.
    const bool excelReport = (keep && IsExcelTemplate(path)) || (!keep && excel);
    const bool wordReport = !excelReport && ((keep && IsWordTemplate(path)) || (!keep && word));
    if (!excelReport && !wordReport) return false;

    node->WorkBook()->Clear();
    // The template is written in a worker; the new report waits for it, serving the worker's
    // calls meanwhile.
    QPointer<TIterThread> writer;
    if (excelReport)
        writer = StartExcelFormTemplate(dataSet, node->DisplayLabel(), path, detailSets,
                                        type->NewDocChosen(), {});
    else
        writer = StartWordFormTemplate(dataSet, node->DisplayLabel(), path, detailSets,
                                       type->NewDocChosen(), {});
    if (writer && !writer->isFinished()) {
        QEventLoop loop;
        QObject::connect(writer, &QThread::finished, &loop, &QEventLoop::quit);
        QObject::connect(writer, &QObject::destroyed, &loop, &QEventLoop::quit);
        // Checked again after connecting, because the worker may have finished between the first
        // check and the connections. Its signal would then be missed and the loop would never
        // quit.
        if (!writer->isFinished()) loop.exec();
    }

    const TClass reportClass =
        excelReport ? TXLReport::StaticClassInfo() : TWordReport::StaticClassInfo();
    TProTask *task = NewFactoryTask(reportClass, data.Bus);
    if (!task) return false;
    // The report takes the settings of the reporter (a class of its own: through the stream).
    AssignByStream(reporter.get(), task);
    // Must follow the stream copy, which carries the reporter's own data model, set to rdmForm at
    // the start; the choice from the layout page replaces it.
    static_cast<TReporter *>(task)->SetDataModel(dataModel);
    ChainReportTask(node, task);
    data.Bus->SetModified();
    // Hands the new task to the caller; it is set only on the path that returns true.
    data.Task = task;
    return true;
}
