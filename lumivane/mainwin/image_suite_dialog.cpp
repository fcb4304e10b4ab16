/*
 * Shows suites of toolbar pictures, one tab each, and lets the user replace single pictures or
 * load, save, export and restore whole sets. Each suite has a working list built from its source
 * lists: the view draws from the working list, while a replacement is written to both. After the
 * sources change in bulk, RebuildAll and FillView must run in that order, and OnImagesChanged
 * tells the outside. Changes mark the image module as modified, and closing the dialog decides
 * whether they are kept as the user's images or reloaded away.
 */
#include "lumivane/mainwin/image_suite_dialog.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation_gui/file_dialogs.h"
#include "platform/gui/guarded.h"
#include "platform/gui/image_list.h"
#include "platform/rtl/exceptions.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>

namespace {

constexpr int kMsgForeignFile = 60000; // the file's name
constexpr int kMsgWrongSize = 60002;   // bitmap height, bitmap width, list height, list width
constexpr int kMsgKeepChanges = 60003;
constexpr int kMsgBadSuite = 50143; // the file's name
const QString kSuiteExtension = QStringLiteral(".zqi");

// Shows the hourglass for a scope.
struct THourglass {
    // Override cursors stack in Qt, so nested scopes are fine as long as each one restores its
    // own.
    THourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~THourglass() { QApplication::restoreOverrideCursor(); }
};

// Takes the colour of the bottom left pixel as the background and clears every pixel of that
// colour. With white in that corner, pure white inside the drawing turns transparent as well.
// Alpha is ignored in the comparison.
QImage MaskedBitmap(const QImage &bitmap)
{
    QImage masked = bitmap.convertToFormat(QImage::Format_ARGB32);
    // An unreadable bitmap has no corner pixel to ask for, so it is handed back as it is.
    if (masked.isNull()) return masked;
    const QRgb key = masked.pixel(0, masked.height() - 1) & 0xFFFFFF;
    for (int y = 0; y < masked.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(masked.scanLine(y));
        for (int x = 0; x < masked.width(); ++x)
            if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
    return masked;
}

QLabel *BlueLabel(const QString &text, const char *name, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setStyleSheet(QStringLiteral("color: blue"));
    return label;
}

} // namespace

LV_PUBLISHED(TWidgetDlg, TUHForm) {}

TWidgetDlg::TWidgetDlg(TComponent *owner) : TUHForm(owner)
{
    setObjectName(QStringLiteral("WidgetDlg"));
    setWindowFlag(Qt::Dialog);
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    setFont(f);
    setMinimumSize(310, 310);
    resize(310, 310);
    setAcceptDrops(true);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *body = new QHBoxLayout;
    outer->addLayout(body, 1);

    auto *left = new QVBoxLayout;
    left->setSpacing(0);
    m_tabSet = new QTabBar(this);
    m_tabSet->setObjectName(QStringLiteral("TabSet"));
    m_tabSet->setExpanding(false);
    left->addWidget(m_tabSet);
    m_listView = new QListWidget(this);
    m_listView->setObjectName(QStringLiteral("ListView"));
    m_listView->setViewMode(QListView::IconMode);
    m_listView->setResizeMode(QListView::Adjust);
    m_listView->setMovement(QListView::Static);
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_listView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_listView->setAcceptDrops(true);
    m_listView->viewport()->setAcceptDrops(true);
    // Drag and drop events over the list arrive at its viewport, so the filter has to sit there
    // and not on the list itself.
    m_listView->viewport()->installEventFilter(this);
    left->addWidget(m_listView, 1);
    body->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(6, 6, 6, 6);
    auto action = [this](const char *name, int caption) {
        auto *a = new QAction(LexiconText(caption), this);
        a->setObjectName(QString::fromLatin1(name));
        addAction(a);
        return a;
    };
    // The button mirrors its action: a click triggers it and the enabled state follows it.
    // UpdateActions therefore needs to touch the actions only.
    auto button = [this, right](const char *name, QAction *a) {
        auto *b = new QPushButton(a->text(), this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
        right->addWidget(b);
        return b;
    };
    m_actApply = action("actApply", 311);
    m_actApply->setCheckable(true);
    QAction *actOpen = action("actOpen", 122);
    QAction *actSave = action("actSave", 245);
    QAction *actRestore = action("actRestore", 142);
    m_actChange = action("actChange", 274);
    QAction *actSaveSuite = action("actSaveSuite", 309);

    right->addWidget(BlueLabel(LexiconText(310), "lbTheme", this));
    m_bxApply = new QCheckBox(m_actApply->text(), this);
    m_bxApply->setObjectName(QStringLiteral("bxApply"));
    // Check box and action set each other. This ends after one round, because setting a state that
    // already holds emits no signal.
    connect(m_bxApply, &QCheckBox::toggled, m_actApply, &QAction::setChecked);
    connect(m_actApply, &QAction::changed, m_bxApply, [this] {
        m_bxApply->setEnabled(m_actApply->isEnabled());
        m_bxApply->setChecked(m_actApply->isChecked());
    });
    right->addWidget(m_bxApply);
    button("btnOpen", actOpen);
    button("btnSaveAs", actSave);
    button("btnRestore", actRestore);
    right->addSpacing(8);
    right->addWidget(BlueLabel(LexiconText(151), "lbBmp", this));
    button("btnReplace", m_actChange);
    button("btnSaveSuite", actSaveSuite);
    right->addStretch(1);
    auto *close = new QPushButton(LexiconText(72), this);
    close->setObjectName(QStringLiteral("btnClose"));
    connect(close, &QPushButton::clicked, this, [this] { SetModalResult(2); });
    right->addWidget(close);
    body->addLayout(right);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("Status"));
    m_status->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(m_status);

    connect(m_actChange, &QAction::triggered, this,
            [this] { RunGuarded([this] { ReplaceClick(); }); });
    connect(actOpen, &QAction::triggered, this, [this] { RunGuarded([this] { OpenClick(); }); });
    connect(actSave, &QAction::triggered, this, [this] { RunGuarded([this] { SaveClick(); }); });
    connect(actRestore, &QAction::triggered, this, [this] { RunGuarded([this] { Restore(); }); });
    connect(actSaveSuite, &QAction::triggered, this,
            [this] { RunGuarded([this] { SaveSuiteClick(); }); });
    connect(m_tabSet, &QTabBar::currentChanged, this,
            [this] { RunGuarded([this] { FillView(); }); });
    connect(m_listView, &QListWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    connect(m_listView, &QListWidget::itemDoubleClicked, this,
            [this] { RunGuarded([this] { ReplaceClick(); }); });
    UpdateActions();
}

TWidgetDlg::~TWidgetDlg() = default;

// The working list belongs to the dialog; source and disabled stay the caller's and must live as
// long as the dialog uses them. Suites and tabs are added together, so a tab's index is also its
// suite's index.
void TWidgetDlg::AddSuite(const QString &name, TImageList *source, TImageList *disabled)
{
    auto *working = new TImageList(this);
    m_suites.push_back({source, disabled, working});
    BuildSuite(int(m_suites.size()) - 1);
    // Adding the first tab makes it current and would fill the view at once; the signal is held
    // back, and showEvent fills the view.
    const QSignalBlocker block(m_tabSet);
    m_tabSet->addTab(name);
}

// Null for an index out of range, including the -1 of a tab bar without tabs.
TImageList *TWidgetDlg::WorkingList(int tab) const
{
    return tab >= 0 && tab < SuiteCount() ? m_suites[size_t(tab)].Working : nullptr;
}

void TWidgetDlg::BuildSuite(int tab)
{
    const TSuite &suite = m_suites[size_t(tab)];
    if (!suite.Disabled) {
        suite.Working->Assign(suite.Source);
        return;
    }
    suite.Working->Clear();
    suite.Working->SetWidth(suite.Source->Width());
    suite.Working->SetHeight(suite.Source->Height());
    // Normal and disabled pictures are interleaved: source picture i lands at 2 * i and its
    // disabled partner at 2 * i + 1. The count comes from the source, so the disabled list needs a
    // partner for every picture.
    for (int i = 0; i < suite.Source->Count(); ++i) {
        suite.Working->Add(suite.Source->Image(i));
        suite.Working->Add(suite.Disabled->Image(i));
    }
}

void TWidgetDlg::RebuildAll()
{
    for (int i = 0; i < SuiteCount(); ++i) BuildSuite(i);
}

void TWidgetDlg::FillView()
{
    m_listView->scrollToTop();
    m_listView->clearSelection();
    const int tab = m_tabSet->currentIndex();
    m_listView->setUpdatesEnabled(false);
    m_listView->clear();
    if (tab >= 0 && tab < SuiteCount()) {
        const TSuite &suite = m_suites[size_t(tab)];
        m_listView->setIconSize(QSize(suite.Working->Width(), suite.Working->Height()));
        for (int i = 0; i < suite.Working->Count(); ++i) {
            // In a paired suite the caption names picture and state: index 5 reads 3.2, the
            // disabled form of the third picture. In a plain suite index 5 reads 6.
            const QString caption = suite.Disabled
                                        ? QStringLiteral("%1.%2").arg(i / 2 + 1).arg(i % 2 + 1)
                                        : QString::number(i + 1);
            new QListWidgetItem(QIcon(QPixmap::fromImage(suite.Working->Image(i))), caption,
                                m_listView);
        }
    }
    m_listView->setUpdatesEnabled(true);
    UpdateActions();
}

void TWidgetDlg::ReplaceSelected(const QString &bitmapFile)
{
    const int tab = m_tabSet->currentIndex();
    const int index = m_listView->currentRow();
    // A list can keep a current item that is no longer selected, so both are asked for. The index
    // test comes first because there may be no current item at all.
    if (tab < 0 || tab >= SuiteCount() || index < 0 || !m_listView->currentItem()->isSelected())
        return;
    const TSuite &suite = m_suites[size_t(tab)];
    const QImage bitmap(bitmapFile);
    if (bitmap.isNull())
        throw EFOpenError(QStringLiteral("Cannot open file \"%1\"").arg(bitmapFile));
    // Pictures are not scaled: a bitmap of another size is refused with both sizes in the message,
    // and nothing changes.
    if (bitmap.width() != suite.Working->Width() || bitmap.height() != suite.Working->Height()) {
        GetPrompter()->Error({kMsgWrongSize, bitmap.height(), bitmap.width(),
                              suite.Working->Height(), suite.Working->Width()});
        return;
    }
    const QImage masked = MaskedBitmap(bitmap);
    suite.Working->Replace(index, masked);
    // Undoes the interleaving of BuildSuite: index 5 goes to picture 2 of the disabled list, index
    // 4 to picture 2 of the source.
    if (suite.Disabled)
        (index % 2 ? suite.Disabled : suite.Source)->Replace(index / 2, masked);
    else
        suite.Source->Replace(index, masked);
    // The modified mark is what lets UpdateActions enable the apply box, so it is set before that
    // call.
    if (ZQ) ZQ->SetModified(true);
    if (QListWidgetItem *item = m_listView->item(index))
        item->setIcon(QIcon(QPixmap::fromImage(suite.Working->Image(index))));
    UpdateActions();
    if (OnImagesChanged) OnImagesChanged();
}

void TWidgetDlg::ReplaceClick()
{
    if (m_listView->selectedItems().isEmpty()) return;
    QString file;
    if (ExecuteOpenDialog(file, QStringLiteral("Bitmaps (*.bmp)|*.bmp"), windowTitle()))
        ReplaceSelected(file);
}

QString TWidgetDlg::SuiteFilter()
{
    return LexiconText(330).replace(QStringLiteral("%0:s"), kSuiteExtension);
}

void TWidgetDlg::OpenSuite(const QString &fileName)
{
    if (!ZQ) return;
    // The working lists are copies, so after a successful load they are rebuilt before the view is
    // filled from them.
    if (ZQ->LoadUserImages(fileName)) {
        RebuildAll();
        FillView();
        if (OnImagesChanged) OnImagesChanged();
    } else {
        GetPrompter()->Error({kMsgBadSuite, fileName});
    }
    UpdateActions();
}

void TWidgetDlg::OpenClick()
{
    QString file;
    if (!ExecuteOpenDialog(file, SuiteFilter(), windowTitle())) return;
    // The extension is added only when no file of the typed name exists: a missing "blue" becomes
    // "blue.zqi", while an existing "blue.dat" is opened under its own name.
    if (!file.endsWith(kSuiteExtension, Qt::CaseInsensitive) && !QFileInfo(file).exists())
        file += kSuiteExtension;
    // Draws the dialog at once, before loading keeps the event loop from doing it.
    repaint();
    OpenSuite(file);
}

void TWidgetDlg::DropFile(const QString &fileName)
{
    raise();
    activateWindow();
    if (fileName.endsWith(kSuiteExtension, Qt::CaseInsensitive))
        OpenSuite(fileName);
    else
        GetPrompter()->Inform({kMsgForeignFile, fileName});
}

void TWidgetDlg::SaveClick()
{
    QString file;
    if (!ExecuteSaveDialog(file, SuiteFilter(), windowTitle()) || !ZQ) return;
    // Any suffix the user typed is kept: "blue" becomes "blue.zqi", but "blue.bak" stays.
    if (QFileInfo(file).suffix().isEmpty()) file += kSuiteExtension;
    ZQ->SaveImagesTo(file);
}

void TWidgetDlg::Restore()
{
    if (!ZQ) return;
    {
        THourglass hourglass;
        ZQ->LoadImageResources();
        RebuildAll();
        FillView();
        // The user's image file goes last, so an exception while the built-in pictures load leaves
        // it in place. This takes effect immediately and does not wait for the dialog to close.
        RecycleFile(TZQ::GetUserImageFile());
    }
    UpdateActions();
    // Called after the inner block, when the hourglass is already gone.
    if (OnImagesChanged) OnImagesChanged();
}

void TWidgetDlg::SaveSuiteClick()
{
    if (!ZQ) return;
    THourglass hourglass;
    QString folder;
    if (TFolderDialog::BrowseForFolder(this, windowTitle(), folder)) ZQ->ExportImages(folder);
}

void TWidgetDlg::UpdateActions()
{
    m_actChange->setEnabled(!m_listView->selectedItems().isEmpty());
    const bool modified = ZQ && ZQ->Modified();
    m_actApply->setEnabled(modified);
    // CanClose looks at the check mark first, so a mark left on without changes would cause a
    // needless save.
    if (!modified) m_actApply->setChecked(false);
}

// Decides what becomes of changed pictures. With the apply box checked they are saved without
// asking, with nothing modified the dialog just closes, and otherwise the user is asked. Cancel is
// the one answer that keeps the dialog open.
bool TWidgetDlg::CanClose()
{
    if (!ZQ || QApplication::closingDown()) return true;
    UpdateActions();
    if (m_actApply->isChecked()) {
        ZQ->SaveUserImages();
        return true;
    }
    if (!m_actApply->isEnabled()) return true;
    switch (GetPrompter()->AskYesNoCancel({kMsgKeepChanges})) {
        case kPromptYes:
            ZQ->SaveUserImages();
            return true;
        case kPromptNo: {
            // Runs pending events, such as repainting where the prompt stood, before the reload
            // blocks them.
            QApplication::processEvents();
            THourglass hourglass;
            // Discarding means loading the stored images again; the working lists and the
            // listeners then follow.
            ZQ->LoadImages();
            RebuildAll();
            if (OnImagesChanged) OnImagesChanged();
            return true;
        }
        default:
            return false;
    }
}

void TWidgetDlg::closeEvent(QCloseEvent *event)
{
    // Starts as false, so an exception inside CanClose keeps the dialog open and the changes are
    // not lost silently.
    bool allowed = false;
    if (!RunGuarded([&] { allowed = CanClose(); }) || !allowed) {
        event->ignore();
        return;
    }
    TUHForm::closeEvent(event);
}

void TWidgetDlg::showEvent(QShowEvent *event)
{
    TUHForm::showEvent(event);
    if (QScreen *scr = screen()) move(scr->availableGeometry().center() - rect().center());
    // The first fill happens here, since AddSuite holds back the tab bar's signal.
    FillView();
}

void TWidgetDlg::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TWidgetDlg::dropEvent(QDropEvent *event)
{
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first of several dropped files counts, and it must be a local one.
    if (urls.isEmpty() || !urls.first().isLocalFile()) return;
    event->acceptProposedAction();
    const QString file = urls.first().toLocalFile();
    RunGuarded([&] { DropFile(file); });
}

bool TWidgetDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_listView->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            // Drag enter and drag move events both derive from QDropEvent, so one cast serves the
            // two. Both are accepted here, before the list view can judge the drag by its own item
            // formats.
            auto *drag = static_cast<QDropEvent *>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            dropEvent(static_cast<QDropEvent *>(event));
            return true;
        }
    }
    return TUHForm::eventFilter(watched, event);
}
