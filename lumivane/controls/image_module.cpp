/*
 * Fills the program's image lists and hands out button pictures from them. Construction runs in a
 * fixed order: edit-button glyphs, then folder bitmaps from the shell, then the lists, because the
 * 16-pixel list takes copies of the folder bitmaps. Five of the lists can afterwards be replaced
 * by a user's file, which is checked as a whole before any list changes. The glyph getters copy
 * pictures by fixed index, so those indexes must agree with the motif order in image_art.cpp. The
 * module pointer and three folder bitmaps are globals, which the destructor clears.
 */
#include "lumivane/controls/image_module.h"

#include "lumivane/controls/image_art.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/foundation/config_files.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/leaflet.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/data/bus_container.h"
#include "platform/classes/filer.h"
#include "platform/classes/persistent.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/image_list.h"
#include "platform/rtl/scope_guard.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

// Not set by the constructor here, but the destructor resets it when it points to the dying
// module. ZQGlyphIcon returns an empty icon while it is null.
TZQ *ZQ = nullptr;

QIcon ZQGlyphIcon(void (TZQ::*glyph)(TBitmap *) const)
{
    if (!ZQ) return {};
    TBitmap bitmap;
    (ZQ->*glyph)(&bitmap);
    QImage image = bitmap.Image();
    if (image.isNull()) return {};
    // A glyph pair (enabled, disabled) side by side: the first half.
    if (image.width() == 2 * image.height())
        image = image.copy(0, 0, image.height(), image.height());
    // The bottom-left pixel tells the background colour, and pixels of that colour become
    // transparent. For a 48 x 24 pair, only the enabled 24 x 24 half gets this far.
    QPixmap picture = QPixmap::fromImage(image);
    picture.setMask(picture.createMaskFromColor(image.pixelColor(0, image.height() - 1)));
    return picture;
}
// These three belong to the module: its constructor creates them and its destructor deletes them,
// so users must not. RefreshShellImages redraws them in place, which keeps the pointers valid.
TBitmap *FolderBitmap = nullptr;
TBitmap *OpenFolderBitmap = nullptr;
TBitmap *CrossedFolderBitmap = nullptr;

namespace {

constexpr int kMsgDeleteImageFile = 60001;

TImageList *NewList(TComponent *owner, int size)
{
    auto *list = new TImageList(owner);
    list->SetWidth(size);
    list->SetHeight(size);
    return list;
}

// Flattens a picture onto an opaque fuchsia ground of the given size. A smaller one sits at the
// top left, a larger one is clipped, and a null one gives plain fuchsia.
QImage OnFuchsia(const QImage &image, int width, int height)
{
    QImage out(width, height, QImage::Format_ARGB32);
    out.fill(ArtMaskColor);
    if (!image.isNull()) {
        QPainter painter(&out);
        painter.drawImage(0, 0, image);
    }
    return out;
}

// The colour of the bottom-left pixel, which a masked picture leaves transparent.
QColor CornerColor(const QImage &image)
{
    return image.isNull() ? ArtMaskColor : QColor(image.pixel(0, image.height() - 1));
}

// The stored list takes the built-in images it lacks, drops the surplus ones, and then becomes
// the built-in list.
void AdoptImageList(TImageList *stored, TImageList *builtin)
{
    // With 26 built-in images, a stored list of 20 receives built-in images 20 to 25, while one of
    // 30 later loses its last four. Stored pictures win wherever both have one.
    for (int i = stored->Count(); i < builtin->Count(); ++i) stored->Add(builtin->Image(i));
    TImageList trimmed(nullptr);
    trimmed.SetWidth(stored->Width());
    trimmed.SetHeight(stored->Height());
    for (int i = 0; i < builtin->Count(); ++i) trimmed.Add(stored->Image(i));
    // Copies into the existing list object rather than replacing it, so pointers to the list stay
    // good.
    builtin->Assign(&trimmed);
}

} // namespace

// Puts the enabled picture on the left and the disabled one on the right, so a 24-pixel list gives
// 48 x 24. ZQGlyphIcon recognises a pair by this 2 to 1 shape.
void MakeGlyphPair(TImageList *enabled, TImageList *disabled, int index, TBitmap *bitmap)
{
    const int w = enabled->Width(), h = enabled->Height();
    QImage pair(2 * w, h, QImage::Format_ARGB32);
    pair.fill(ArtMaskColor);
    QPainter painter(&pair);
    painter.drawImage(0, 0, enabled->Image(index));
    painter.drawImage(w, 0, disabled->Image(index));
    painter.end();
    bitmap->SetImage(pair);
}

void CopyListImage(TImageList *list, int index, TGraphic *graphic)
{
    graphic->SetImage(OnFuchsia(list->Image(index), list->Width(), list->Height()));
}

void DrawCrossMark(TBitmap *bitmap)
{
    QImage image = bitmap->Image().convertToFormat(QImage::Format_ARGB32);
    {
        // The painter lives in its own block so that it has finished before the image is
        // converted.
        QPainter painter(&image);
        painter.setPen(QPen(QColor(0x80, 0x00, 0x00), 2));
        const int w = image.width(), h = image.height();
        painter.drawLine(3, 3, w - 3, h - 3);
        painter.drawLine(3, h - 3, w - 3, 5);
    }
    // Four bits per pixel: the sixteen standard colours.
    static const QList<QRgb> table = {
        qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
        qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(128, 128, 128),
        qRgb(192, 192, 192), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
        qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
    // Colours go to the nearest table entry. The cross's maroon and the fuchsia mask are both in
    // the table and pass unchanged.
    bitmap->SetImage(image.convertToFormat(QImage::Format_Indexed8, table));
}

bool IsMatchingImageList(TComponent *component, const TImageList *list)
{
    // A null component or one of another class fails the cast and is rejected. The count need not
    // match, since AdoptImageList evens it out.
    auto *stored = dynamic_cast<TImageList *>(component);
    return stored && stored->Count() >= 1 && stored->Width() == list->Width() &&
           stored->Height() == list->Height();
}

// ---- TZQ -----------------------------------------------------------------------------------------

LV_PUBLISHED(TZQ, TComponent) {}

TZQ::TZQ(TComponent *owner)
    : TComponent(owner), m_aImages24(NewList(this, 24)), m_dImages24(NewList(this, 24)),
      m_aImages20(NewList(this, 20)), m_dImages20(NewList(this, 20)),
      m_aImages16(NewList(this, 16)), m_mmImages(NewList(this, 16)), m_aImages32(NewList(this, 32))
{
    m_aImages24->SetName(QStringLiteral("AImages24"));
    m_dImages24->SetName(QStringLiteral("DImages24"));
    m_aImages20->SetName(QStringLiteral("AImages20"));
    m_dImages20->SetName(QStringLiteral("DImages20"));
    m_aImages16->SetName(QStringLiteral("AImages16"));
    m_mmImages->SetName(QStringLiteral("MMImages"));
    m_aImages32->SetName(QStringLiteral("AImages32"));
    {
        // If a later step throws, the destructor does not run for a half-built object, so the raw
        // global bitmaps are freed here. The glyph members free themselves.
        TOnFailure drop([&] {
            delete FolderBitmap;
            delete OpenFolderBitmap;
            delete CrossedFolderBitmap;
            FolderBitmap = OpenFolderBitmap = CrossedFolderBitmap = nullptr;
        });
        CreateEditButtonGlyphs();
        CreateShellBitmaps();
        LoadImages();
    }
    // Loading a user's file sets the flag, but a module that has just started counts as
    // unmodified.
    m_modified = false;
}

TZQ::~TZQ()
{
    m_largeFolder.reset();
    delete FolderBitmap;
    delete OpenFolderBitmap;
    delete CrossedFolderBitmap;
    FolderBitmap = OpenFolderBitmap = CrossedFolderBitmap = nullptr;
    m_btnStar.reset();
    m_btnFolder.reset();
    m_btnHandBook.reset();
    m_btnCalendar.reset();
    if (ZQ == this) ZQ = nullptr;
}

void TZQ::CreateEditButtonGlyphs()
{
    const auto load = [](const char *name) {
        auto bitmap = std::make_unique<TBitmap>();
        bitmap->SetImage(LoadArtResource(QString::fromLatin1(name)));
        return bitmap;
    };
    m_btnStar = load("btnStar");
    m_btnFolder = load("btnFolder");
    m_btnHandBook = load("btnHandBook");
    m_btnCalendar = load("btnCalendar");
}

void TZQ::CreateShellBitmaps()
{
    m_largeFolder = std::make_unique<TBitmap>();
    // Bitmaps left from an earlier module are dropped first; deleting null is harmless. The new
    // ones must exist before LoadShellImages draws into them.
    delete FolderBitmap;
    delete OpenFolderBitmap;
    delete CrossedFolderBitmap;
    FolderBitmap = new TBitmap;
    OpenFolderBitmap = new TBitmap;
    CrossedFolderBitmap = new TBitmap;
    LoadShellImages();
}

void TZQ::LoadShellImages()
{
    const QString folder = GetWindowsFolder();
    DrawLargeShellIcon(folder, m_largeFolder.get());
    GetSmallShellIconBitmap(folder, FolderBitmap, false);
    GetSmallShellIconBitmap(folder, OpenFolderBitmap, true);
    // The cross goes on a copy taken after the folder icon has been loaded, so the plain folder
    // picture stays unmarked.
    CrossedFolderBitmap->Assign(FolderBitmap);
    DrawCrossMark(CrossedFolderBitmap);
}

void TZQ::RefreshShellImages()
{
    // The 16-pixel list holds its own copies of the folder pictures, and this call does not touch
    // them.
    LoadShellImages();
}

void TZQ::LoadListFromResources(TImageList *list, const QString &prefix, int last)
{
    // The last index is inclusive: 25 loads 26 images. A name that is not found raises
    // EResNotFound and leaves the list with the images added so far.
    list->Clear();
    for (int k = 0; k <= last; ++k)
        list->AddMasked(LoadArtResource(prefix + QString::number(k)), ArtMaskColor);
}

void TZQ::LoadImageResources()
{
    // Restores the built-in pictures and discards the user's. The 16-pixel action list is left
    // out, as LoadImages fills it together with the shell's folders.
    LoadListFromResources(m_aImages32, QStringLiteral("AI32_"), 0);
    LoadListFromResources(m_aImages24, QStringLiteral("AI24_"), 25);
    LoadListFromResources(m_dImages24, QStringLiteral("DI24_"), 25);
    LoadListFromResources(m_aImages20, QStringLiteral("AI20_"), 9);
    LoadListFromResources(m_dImages20, QStringLiteral("DI20_"), 9);
    LoadListFromResources(m_mmImages, QStringLiteral("MI_"), 28);
    m_modified = false;
}

void TZQ::LoadImages()
{
    // The order fixes the indexes: 0 to 2 are the built-in pictures, 3 the closed folder, 4 the
    // open one and 5 the link.
    LoadListFromResources(m_aImages16, QStringLiteral("AI16_"), 2);
    m_aImages16->AddMasked(FolderBitmap->Image(), CornerColor(FolderBitmap->Image()));
    m_aImages16->AddMasked(OpenFolderBitmap->Image(), CornerColor(OpenFolderBitmap->Image()));
    const QImage link = LoadArtResource(QStringLiteral("PLINK"));
    // Cuts the picture into tiles as wide as the list and ignores a narrower rest. At 16 pixels,
    // the link gives one tile.
    for (int x = 0; x + m_aImages16->Width() <= link.width(); x += m_aImages16->Width())
        m_aImages16->AddMasked(link.copy(x, 0, m_aImages16->Width(), link.height()), ArtMaskColor);
    LoadImageResources();
    // Comes last, because the user's lists are compared with the built-in ones and completed from
    // them.
    LoadUserImages(GetUserImageFile());
}

QString TZQ::GetUserImageFile()
{
    const QString cfg = GetUserCfgFile();
    if (cfg.isEmpty()) return QString();
    const QFileInfo info(cfg);
    // Only the last suffix is replaced: "conf/a.b.cfg" gives "conf/a.b.zqi".
    return info.path() + QLatin1Char('/') + info.completeBaseName() + QStringLiteral(".zqi");
}

bool TZQ::LoadUserImages(const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) {
        m_modified = false;
        return false;
    }
    // The reader must know the class before it can create the stored lists.
    RegisterClass<TImageList>();
    TLeaflet leaflet;
    try {
        ReadComponentFile(fileName, &leaflet, QString(), {});
    } catch (const std::exception &) {
        // Only a failure on the user's own file sets the flag that lets DeleteUserImages offer its
        // removal; another unreadable file clears it.
        m_userFileBroken = fileName.compare(GetUserImageFile(), Qt::CaseInsensitive) == 0;
        return false;
    }
    TImageList *const builtin[5] = {m_aImages24, m_dImages24, m_aImages20, m_dImages20, m_mmImages};
    // Five lists of the right sizes are required before any is adopted, so a rejected file changes
    // no picture. Enabled and disabled lists have equal sizes, so a swap would go unnoticed: the
    // order must be the one SaveImagesTo writes.
    bool accepted = leaflet.ComponentCount() == 5;
    for (int i = 0; accepted && i < 5; ++i)
        accepted = IsMatchingImageList(leaflet.Components(i), builtin[i]);
    if (accepted)
        for (int i = 0; i < 5; ++i)
            AdoptImageList(static_cast<TImageList *>(leaflet.Components(i)), builtin[i]);
    m_modified = accepted;
    return accepted;
}

void TZQ::SaveImagesTo(const QString &fileName)
{
    TLeaflet leaflet;
    for (TImageList *list : {m_aImages24, m_dImages24, m_aImages20, m_dImages20, m_mmImages}) {
        // The leaflet is what gets written, so it is given copies, and the module keeps its own
        // lists.
        auto *copy = new TImageList(&leaflet);
        copy->Assign(list);
    }
    WriteComponentFile(fileName, &leaflet, QString());
}

void TZQ::SaveUserImages()
{
    SaveImagesTo(GetUserImageFile());
}

void TZQ::DeleteUserImages()
{
    // Does nothing unless reading the user's file has failed. If the user declines, the flag stays
    // set and a later call asks again.
    if (!m_userFileBroken) return;
    const QString file = GetUserImageFile();
    if (GetPrompter()->Confirm({kMsgDeleteImageFile, file})) {
        QFile::remove(file);
        m_userFileBroken = false;
    }
}

void TZQ::ExportImages(const QString &folder)
{
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    const struct {
        TImageList *list;
        const char *size;
        const char *state;
    } sets[] = {{m_aImages24, "24x24", "1"},
                {m_dImages24, "24x24", "2"},
                {m_aImages20, "20x20", "1"},
                {m_dImages20, "20x20", "2"},
                {m_mmImages, "16x16", "1"}};
    for (const auto &set : sets) {
        const QString dir =
            base + QLatin1String(set.size) + QLatin1Char('/') + QLatin1String(set.state);
        if (!QDir().mkpath(dir))
            throw EInOutError(QStringLiteral("Cannot create folder %1").arg(dir));
        for (int n = 0; n < set.list->Count(); ++n) {
            TBitmap bitmap;
            // Transparent parts become fuchsia before the colours are reduced. For the folder
            // "out", the first enabled 24-pixel picture goes to "out/24x24/1/i0.bmp"; a failure
            // raises an exception and leaves the files already written.
            CopyListImage(set.list, n, &bitmap);
            bitmap.ReduceTo8Bit();
            const QString file = dir + QStringLiteral("/i%1.bmp").arg(n);
            if (!bitmap.Image().save(file, "BMP"))
                throw EInOutError(QStringLiteral("Cannot create file %1").arg(file));
        }
    }
}

void TZQ::Pair24(int index, TBitmap *bitmap) const
{
    MakeGlyphPair(m_aImages24, m_dImages24, index, bitmap);
}

// The numbers in these getters are positions in the 24-pixel lists: 0 is the gear of "AI24_0", 4
// and 6 the left and right arrows. A user's file may change the pictures but not their meaning.
void TZQ::GetDoItGlyph(TBitmap *bitmap) const
{
    Pair24(0, bitmap);
}
void TZQ::GetApplyGlyph(TBitmap *bitmap) const
{
    Pair24(1, bitmap);
}
void TZQ::GetPriorGlyph(TBitmap *bitmap) const
{
    Pair24(4, bitmap);
}
void TZQ::GetNextGlyph(TBitmap *bitmap) const
{
    Pair24(6, bitmap);
}
void TZQ::GetAddGlyph(TBitmap *bitmap) const
{
    Pair24(11, bitmap);
}
void TZQ::GetDeleteGlyph(TBitmap *bitmap) const
{
    Pair24(13, bitmap);
}
void TZQ::GetUndoGlyph(TBitmap *bitmap) const
{
    Pair24(15, bitmap);
}
void TZQ::GetPrintGlyph(TBitmap *bitmap) const
{
    Pair24(16, bitmap);
}
void TZQ::GetCancelGlyph(TBitmap *bitmap) const
{
    Pair24(17, bitmap);
}
void TZQ::GetHelpGlyph(TBitmap *bitmap) const
{
    Pair24(18, bitmap);
}
void TZQ::GetClearGlyph(TBitmap *bitmap) const
{
    Pair24(19, bitmap);
}
void TZQ::GetCopyGlyph(TBitmap *bitmap) const
{
    Pair24(20, bitmap);
}
void TZQ::GetUpGlyph(TBitmap *bitmap) const
{
    Pair24(21, bitmap);
}
void TZQ::GetDownGlyph(TBitmap *bitmap) const
{
    Pair24(22, bitmap);
}
void TZQ::GetTestGlyph(TBitmap *bitmap) const
{
    Pair24(23, bitmap);
}
void TZQ::GetCalcGlyph(TBitmap *bitmap) const
{
    Pair24(24, bitmap);
}
void TZQ::GetHandBookGlyph(TBitmap *bitmap) const
{
    Pair24(25, bitmap);
}

void TZQ::GetViewGlyph(TBitmap *bitmap) const
{
    // The one pair taken from the 20-pixel lists, so it measures 40 x 20.
    MakeGlyphPair(m_aImages20, m_dImages20, 1, bitmap);
}

void TZQ::GetWaitImage(TGraphic *graphic) const
{
    // A single picture without a disabled half. Index 22 here is the arrow of GetDownGlyph; the
    // same number in the menu list below is a different picture.
    CopyListImage(m_aImages24, 22, graphic);
}
void TZQ::GetUpdateImage(TGraphic *graphic) const
{
    CopyListImage(m_mmImages, 22, graphic);
}

void TZQ::GetMediaImage(int index, TGraphic *graphic) const
{
    // The index runs from 0 to 28, also after a user's file is adopted, because adoption keeps the
    // built-in count.
    CopyListImage(m_mmImages, index, graphic);
}

void TZQ::GetLargeImage(TGraphic *graphic) const
{
    CopyListImage(m_aImages32, 0, graphic);
}
void TZQ::GetStarButtonGlyph(TBitmap *bitmap) const
{
    // The edit-button glyphs are single pictures outside the lists, so a user's file does not
    // affect them.
    bitmap->Assign(m_btnStar.get());
}
void TZQ::GetCalendarButtonGlyph(TBitmap *bitmap) const
{
    bitmap->Assign(m_btnCalendar.get());
}
void TZQ::GetHandBookButtonGlyph(TBitmap *bitmap) const
{
    bitmap->Assign(m_btnHandBook.get());
}
void TZQ::GetFolderButtonGlyph(TBitmap *bitmap) const
{
    bitmap->Assign(m_btnFolder.get());
}
