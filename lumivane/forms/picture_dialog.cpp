/*
 * Shows one picture in a modal dialog and lets the user load, save, clear, cut, copy, paste or
 * scan it. The actions all work on m_picture, and those that change it end in PictureChanged,
 * which sets the Save and Clear buttons and repaints the panel. A scan takes a detour: the scanner
 * fills m_scanned, and its OnDone callback hands the image to TakeScan. InstallPictureDialog
 * registers the factory through which other code gets the dialog, so it has to run before the
 * first request.
 */
#include "lumivane/forms/picture_dialog.h"

#include "lumivane/controls/cell_drawing.h"
#include "lumivane/forms/sane_scanner.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/foundation_gui/modal_trigger.h"
#include "lumivane/foundation_gui/picture_utils.h"
#include "platform/graphics/encoded_graphics.h"
#include "platform/graphics/graphics.h"
#include "platform/gui/forms.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

// When set, it replaces both file dialogs for every instance; the flag is true for saving, and an
// empty result means cancelled.
std::function<QString(QWidget *, bool, const QString &)> TImgDlg::FilePicker;

namespace {

const QString kAllFilter = QStringLiteral(
    "All (*.bmp *.png *.jpg *.jpeg *.gif *.ico);;Bitmaps (*.bmp);;JPEG images (*.jpg *.jpeg);;"
    "GIF images (*.gif);;PNG images (*.png);;Icons (*.ico)");

// Expects a lower-case extension without the dot. Anything not listed, an empty string included,
// gets the bitmap filter.
QString FilterOf(const QString &extension)
{
    if (extension == QLatin1String("jpg")) return QStringLiteral("JPEG images (*.jpg *.jpeg)");
    if (extension == QLatin1String("gif")) return QStringLiteral("GIF images (*.gif)");
    if (extension == QLatin1String("ico")) return QStringLiteral("Icons (*.ico)");
    return QStringLiteral("Bitmaps (*.bmp)");
}

// The picture panel: white, the picture centred when it fits, else scaled down.
class TPaintBox : public QWidget {
public:
    // Keeps a pointer to the dialog's own picture and reads it afresh at each paint, so a changed
    // picture needs no more than an update().
    TPaintBox(TPicture *picture, QWidget *parent) : QWidget(parent), m_picture(picture)
    {
        setObjectName(QStringLiteral("PaintBox"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The empty test has to come first, because the other branch dereferences Graphic().
        if (IsPictureEmpty(m_picture))
            painter.fillRect(rect(), Qt::white);
        else
            DrawPictureFitted(m_picture->Graphic()->Image(), painter, rect(), clWhite, true);
    }

private:
    TPicture *m_picture;
};

// The parent owns the button, so the dialog's raw button pointers need no delete.
QPushButton *MakeButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

} // namespace

TImgDlg::TImgDlg(QWidget *parent) : QDialog(parent), m_openFilter(kAllFilter)
{
    setObjectName(QStringLiteral("ImgDlg"));
    auto *box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("GroupBox"));
    auto *panel = new QWidget(box);
    panel->setObjectName(QStringLiteral("PicturePanel"));
    // With the layout's margins of 5 on each side, the paint box gets 225 by 225 pixels.
    panel->setFixedSize(235, 235);
    m_paintBox = new TPaintBox(&m_picture, panel);
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(5, 5, 5, 5);
    panelLayout->addWidget(m_paintBox);
    m_load = MakeButton(QStringLiteral("btLoad"), LexiconText(122), box);
    m_save = MakeButton(QStringLiteral("btSave"), LexiconText(126), box);
    m_clear = MakeButton(QStringLiteral("btClear"), LexiconText(159), box);
    m_scan = MakeButton(QStringLiteral("btScan"), LexiconText(150), box);
    m_selDS = MakeButton(QStringLiteral("btSelDS"), QString(), box);
    m_selDS->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    m_selDS->setFixedWidth(22);
    auto *scanRow = new QHBoxLayout;
    scanRow->setSpacing(0);
    scanRow->addWidget(m_scan);
    scanRow->addWidget(m_selDS);
    auto *side = new QVBoxLayout;
    side->addWidget(m_load);
    side->addWidget(m_save);
    side->addWidget(m_clear);
    side->addLayout(scanRow);
    side->addStretch();
    auto *boxLayout = new QHBoxLayout(box);
    boxLayout->addWidget(panel);
    boxLayout->addLayout(side);

    m_doIt = MakeButton(QStringLiteral("btDoIt"), LexiconText(69), this);
    m_doIt->setDefault(true);
    m_cancel = MakeButton(QStringLiteral("btCancel"), LexiconText(71), this);
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_doIt);
    bottom->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(box);
    layout->addLayout(bottom);

    m_cut = new QAction(LexiconText(194), this);
    m_cut->setObjectName(QStringLiteral("Cut"));
    m_cut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    m_copy = new QAction(LexiconText(195), this);
    m_copy->setObjectName(QStringLiteral("Copy"));
    m_copy->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    m_paste = new QAction(LexiconText(196), this);
    m_paste->setObjectName(QStringLiteral("Paste"));
    m_paste->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    // Adding the actions to the dialog makes their shortcuts work without the context menu having
    // been opened.
    addActions({m_cut, m_copy, m_paste});

    connect(m_doIt, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_load, &QPushButton::clicked, this, [this] { RunGuarded([this] { Open(); }); });
    connect(m_save, &QPushButton::clicked, this, [this] { RunGuarded([this] { Save(); }); });
    connect(m_clear, &QPushButton::clicked, this, [this] { ClearPicture(); });
    connect(m_cut, &QAction::triggered, this, [this] { RunGuarded([this] { CutPicture(); }); });
    connect(m_copy, &QAction::triggered, this, [this] { RunGuarded([this] { CopyPicture(); }); });
    connect(m_paste, &QAction::triggered, this, [this] { RunGuarded([this] { PastePicture(); }); });
    connect(m_scan, &QPushButton::clicked, this, [this] { RunGuarded([this] { Scan(true); }); });
    connect(m_selDS, &QPushButton::clicked, this, [this] {
        RunGuarded([this] { ChooseScanner(); });
        // Puts the focus on Scan after a source was chosen, so that the keyboard can start the
        // scan directly.
        if (m_scan->isEnabled()) m_scan->setFocus();
    });
    setWindowFlag(Qt::WindowContextHelpButtonHint, true);
    // Sets the initial state: the picture is still empty, so Save and Clear start disabled.
    PictureChanged();
}

// Defaulted here, where TWScanner is a complete type, as the unique_ptr needs in order to delete
// it.
TImgDlg::~TImgDlg() = default;

// Creates the scanner on first use, so a dialog that never scans has none. The dialog owns it,
// which keeps the captured this valid for the callback.
TWScanner *TImgDlg::Scanner()
{
    if (!m_scanner) {
        m_scanner = std::make_unique<TWScanner>();
        m_scanner->OnDone = [this] {
            // A scanned picture replaces the dialog's one as a bitmap.
            if (!m_scanned.Empty()) TakeScan(m_scanned.Image());
            // Emptied after each run, so that a later run that delivers nothing does not bring
            // back the previous scan.
            m_scanned.SetImage(QImage());
        };
    }
    return m_scanner.get();
}

void TImgDlg::Scan(bool showUI)
{
    m_scan->setEnabled(false);
    m_selDS->setEnabled(false);
    // The destructor enables both buttons again on every way out of Scan, also when Acquire
    // throws. Until then a click cannot start a second scan or change the source.
    struct Enable {
        TImgDlg *dialog;
        ~Enable()
        {
            dialog->m_scan->setEnabled(true);
            dialog->m_selDS->setEnabled(true);
        }
    } enable{this};
    Scanner()->Acquire(&m_scanned, showUI);
}

void TImgDlg::ChooseScanner()
{
    TModalTrigger trigger(this);
    Scanner()->ChooseSource();
}

void TImgDlg::SetBitmapMode()
{
    // Narrows only what Open offers; pasting, scanning and the filter for saving are not affected.
    m_openFilter = FilterOf(QStringLiteral("bmp")) + QStringLiteral(";;PNG images (*.png)");
}

void TImgDlg::SetIconMode()
{
    m_openFilter = FilterOf(QStringLiteral("ico"));
}

void TImgDlg::SetPicture(TGraphic *graphic)
{
    // Goes by the type before the empty test below, so an empty TBitmap still selects bitmap files
    // although it is not stored. A null graphic fails the cast and leaves the filter alone.
    if (dynamic_cast<TBitmap *>(graphic)) SetBitmapMode();
    m_picture.SetGraphic(graphic && !graphic->Empty() ? graphic : nullptr);
    PictureChanged();
}

int TImgDlg::ShowModal()
{
    // A title set by the caller is kept; the default text fills in only when there is none.
    if (windowTitle().isEmpty()) setWindowTitle(LexiconText(151));
    PictureChanged();
    // Every end other than accepting returns 2, also Escape or closing the window.
    return exec() == QDialog::Accepted ? 1 : 2;
}

void TImgDlg::PictureChanged()
{
    const bool has = !IsPictureEmpty(&m_picture);
    m_save->setEnabled(has);
    m_clear->setEnabled(has);
    // Only schedules the repaint, so several changes in a row can end in a single paint.
    m_paintBox->update();
}

QString TImgDlg::PickFile(bool save, const QString &filter)
{
    if (FilePicker) return FilePicker(this, save, filter);
    return save ? QFileDialog::getSaveFileName(this, QString(), QString(), filter)
                : QFileDialog::getOpenFileName(this, QString(), QString(), filter);
}

void TImgDlg::Open()
{
    const QString file = PickFile(false, m_openFilter);
    if (file.isEmpty()) return;
    // Set after the file is picked, so the picker keeps the normal cursor. The local struct
    // restores it also when loading throws.
    ShowHourglass();
    struct Restore {
        ~Restore() { RestoreCursor(); }
    } restore;
    LoadFromFile(file);
}

void TImgDlg::Save()
{
    if (IsPictureEmpty(&m_picture)) return;
    // The filter follows the kind of graphic held: one with the extension gif is offered only as
    // *.gif. The empty test above must precede the use of Graphic().
    const QString file = PickFile(true, FilterOf(GraphicExtension(m_picture.Graphic())));
    if (!file.isEmpty()) SaveToFile(file);
}

void TImgDlg::LoadFromFile(const QString &fileName)
{
    LoadPictureFromFile(&m_picture, fileName);
    PictureChanged();
}

void TImgDlg::SaveToFile(const QString &fileName)
{
    SavePictureToFile(&m_picture, fileName);
}

void TImgDlg::ClearPicture()
{
    // A null graphic is this dialog's empty state, the same one SetPicture stores for an empty
    // graphic.
    m_picture.SetGraphic(nullptr);
    PictureChanged();
}

void TImgDlg::CutPicture()
{
    // Copying comes first: if it throws, the picture is still there.
    CopyPicture();
    ClearPicture();
}

void TImgDlg::CopyPicture()
{
    CopyPictureToClipboard(&m_picture);
}

void TImgDlg::PastePicture()
{
    // When the clipboard yields no picture, the display and buttons need no refresh.
    if (PastePictureFromClipboard(&m_picture)) PictureChanged();
}

void TImgDlg::TakeScan(const QImage &image)
{
    // A null image leaves the current picture in place rather than clearing it.
    if (image.isNull()) return;
    m_picture.Bitmap()->SetImage(image);
    PictureChanged();
}

void TImgDlg::contextMenuEvent(QContextMenuEvent *event)
{
    // Worked out at each opening, since other programs can change the clipboard at any time. The
    // actions belong to the dialog and outlive the local menu.
    const bool has = !IsPictureEmpty(&m_picture);
    m_cut->setEnabled(has);
    m_copy->setEnabled(has);
    m_paste->setEnabled(ClipboardHasPicture());
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PM"));
    menu.addAction(m_cut);
    menu.addAction(m_copy);
    menu.addAction(m_paste);
    menu.exec(event->globalPos());
}

void InstallPictureDialog()
{
    DialogServices().CreatePictureDialog = [](TForm *owner) -> std::unique_ptr<IPictureDialog> {
        // Without an owner the active window becomes the parent, which may be null too. A Qt
        // parent deletes its children, so the caller must let go of the returned dialog before
        // that parent is destroyed.
        QWidget *parent = owner ? static_cast<QWidget *>(owner) : QApplication::activeWindow();
        return std::make_unique<TImgDlg>(parent);
    };
}
