#pragma once

// The resource module: one container of every shared image list of the program, the two-state
// button glyphs of the dialogs, the small glyphs of the field edit buttons and the folder
// pictures of the trees and grids. The user may replace the tool-bar and menu images by an image
// suite kept in a per-user file (".zqi").

#include "platform/classes/component.h"

#include <QIcon>
#include <QString>

#include <memory>

class TBitmap;
class TGraphic;
class TImageList;

/// The shared folder pictures (16 x 16), made and freed by the resource module.
extern TBitmap *FolderBitmap;
extern TBitmap *OpenFolderBitmap;
extern TBitmap *CrossedFolderBitmap;

/// Puts the enabled image at index into the left half and the disabled one into the right half
/// of the bitmap, both on a fuchsia ground.
void MakeGlyphPair(TImageList *enabled, TImageList *disabled, int index, TBitmap *bitmap);
/// The one image on a fuchsia ground.
void CopyListImage(TImageList *list, int index, TGraphic *graphic);
/// Draws a maroon cross over the bitmap and reduces it to 4 bits per pixel.
void DrawCrossMark(TBitmap *bitmap);
/// An image list with at least one image and the width and height of the list.
bool IsMatchingImageList(TComponent *component, const TImageList *list);

class TZQ;
/// A button icon of the program's glyph: the enabled half of a glyph pair, its bottom-left
/// colour transparent; none before the image module is made.
QIcon ZQGlyphIcon(void (TZQ::*glyph)(TBitmap *) const);

class TZQ : public TComponent {
    LV_CLASS(TZQ)

public:
    explicit TZQ(TComponent *owner);
    ~TZQ() override;

    TImageList *AImages24() const { return m_aImages24; }
    TImageList *DImages24() const { return m_dImages24; }
    TImageList *AImages20() const { return m_aImages20; }
    TImageList *DImages20() const { return m_dImages20; }
    TImageList *AImages16() const { return m_aImages16; }
    TImageList *MMImages() const { return m_mmImages; }
    TImageList *AImages32() const { return m_aImages32; }

    bool Modified() const { return m_modified; }
    void SetModified(bool value) { m_modified = value; }
    bool UserFileBroken() const { return m_userFileBroken; }
    /// The large folder picture (system icon size) on the icon ground colour.
    TBitmap *LargeFolderBitmap() const { return m_largeFolder.get(); }

    void LoadImages();
    void LoadImageResources();
    static QString GetUserImageFile();
    bool LoadUserImages(const QString &fileName);
    void SaveImagesTo(const QString &fileName);
    void SaveUserImages();
    void DeleteUserImages();
    void ExportImages(const QString &folder);
    void RefreshShellImages();

    void GetDoItGlyph(TBitmap *bitmap) const;
    void GetApplyGlyph(TBitmap *bitmap) const;
    void GetPriorGlyph(TBitmap *bitmap) const;
    void GetNextGlyph(TBitmap *bitmap) const;
    void GetAddGlyph(TBitmap *bitmap) const;
    void GetDeleteGlyph(TBitmap *bitmap) const;
    void GetUndoGlyph(TBitmap *bitmap) const;
    void GetPrintGlyph(TBitmap *bitmap) const;
    void GetCancelGlyph(TBitmap *bitmap) const;
    void GetHelpGlyph(TBitmap *bitmap) const;
    void GetClearGlyph(TBitmap *bitmap) const;
    void GetCopyGlyph(TBitmap *bitmap) const;
    void GetUpGlyph(TBitmap *bitmap) const;
    void GetDownGlyph(TBitmap *bitmap) const;
    void GetTestGlyph(TBitmap *bitmap) const;
    void GetCalcGlyph(TBitmap *bitmap) const;
    void GetHandBookGlyph(TBitmap *bitmap) const;
    void GetViewGlyph(TBitmap *bitmap) const;
    void GetWaitImage(TGraphic *graphic) const;
    void GetUpdateImage(TGraphic *graphic) const;
    void GetMediaImage(int index, TGraphic *graphic) const;
    void GetLargeImage(TGraphic *graphic) const;
    void GetStarButtonGlyph(TBitmap *bitmap) const;
    void GetCalendarButtonGlyph(TBitmap *bitmap) const;
    void GetHandBookButtonGlyph(TBitmap *bitmap) const;
    void GetFolderButtonGlyph(TBitmap *bitmap) const;

private:
    void CreateEditButtonGlyphs();
    void CreateShellBitmaps();
    void LoadShellImages();
    void LoadListFromResources(TImageList *list, const QString &prefix, int last);
    void Pair24(int index, TBitmap *bitmap) const;

    TImageList *m_aImages24;
    TImageList *m_dImages24;
    TImageList *m_aImages20;
    TImageList *m_dImages20;
    TImageList *m_aImages16;
    TImageList *m_mmImages;
    TImageList *m_aImages32;
    bool m_modified = false;
    bool m_userFileBroken = false;
    std::unique_ptr<TBitmap> m_btnStar;
    std::unique_ptr<TBitmap> m_btnFolder;
    std::unique_ptr<TBitmap> m_btnHandBook;
    std::unique_ptr<TBitmap> m_btnCalendar;
    std::unique_ptr<TBitmap> m_largeFolder;
};

/// The program's resource module; null until start-up makes it.
extern TZQ *ZQ;
