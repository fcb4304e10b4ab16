/*
 * Describes the published properties of the settings objects, with their declared defaults, and
 * implements the setters that do more than store a value. Assign copies one object to another of
 * the same class through these descriptions, so a property has to be published here to take part.
 * Changes are reported through Changed and OnChange, which stay silent while an update is open, so
 * that a group of changes can end in one notice. RegisterSettingsClasses registers the classes as
 * one batch. The alarm functions at the end stand apart: they test text patterns against a span of
 * time and share no state with the settings.
 */
#include "lumivane/model/settings/settings.h"

#include "lumivane/foundation/component_helpers.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "lumivane/model/settings/color_prop.h"

#include <algorithm>
#include <mutex>

LV_DEFINE_ENUM(TDBGridOption, dgEditing, dgAlwaysShowEditor, dgTitles, dgIndicator, dgColumnResize,
               dgColLines, dgRowLines, dgTabs, dgRowSelect, dgAlwaysShowSelection, dgConfirmDelete,
               dgCancelOnExit, dgMultiSelect);
LV_DEFINE_SET(TDBGridOptions, TDBGridOption);
LV_DEFINE_ENUM(TTabPosition, tpTop, tpBottom, tpLeft, tpRight);
LV_DEFINE_ENUM(TIntelligence, intLow, intMiddle, intHigh);
LV_DEFINE_ENUM(TKestromFrame, ksfMaster, ksfDetail);
LV_DEFINE_ENUM(TFormMotion, fmNone, fmBackward, fmForward);
LV_DEFINE_ENUM(TFormAction, faNothing, faDoIt, faApply);
LV_DEFINE_ENUM(TFormLayout, flVLLeft, flVLUp, flHLUp);
LV_DEFINE_ENUM(TDataPathShow, dpsFolders, dpsData);
LV_DEFINE_ENUM(TVCIGadget, vgMark, vgToolbar);
LV_DEFINE_SET(TVCIGadgets, TVCIGadget);
LV_DEFINE_ENUM(TDataCascadeType, dctEdit, dctInsert);
LV_DEFINE_SET(TDataCascading, TDataCascadeType);

// ---- TAssignable -----------------------------------------------------------------------------

LV_PUBLISHED(TAssignable, TPersistent) {}

// Copies property by property only when both objects have exactly the same class. A null source or
// one of another class, even a base or derived one such as TFontInfo for a TTitleFont, goes to
// TPersistent::Assign instead.
void TAssignable::Assign(TPersistent *source)
{
    if (source == this) return;
    if (!source || source->ClassType() != ClassType()) {
        TPersistent::Assign(source);
        return;
    }
    // The setters called during the copy may each report a change. The open update holds those
    // reports back, so the listener hears once, after the last property is in place.
    BeginUpdate();
    {
        // Closes the update when the copy throws; otherwise the count would stay raised and this
        // object would never report a change again. The normal path closes it below, outside the
        // guard's scope, so the count drops once either way.
        TOnFailure end([&] { EndUpdate(); });
        CopyPublishedProps(source, this, AllTypeKinds());
    }
    EndUpdate();
}

// Reports a change each time, but Changed passes it on only when no update is left open. With two
// nested updates the first call takes the count from 2 to 1 and stays silent, the second takes it
// to 0 and OnChange runs, whether or not a value really differs.
void TAssignable::EndUpdate()
{
    // An unmatched call does nothing, so the count can't go below zero and upset a later update.
    if (m_updateCount <= 0) return;
    --m_updateCount;
    Changed();
}

void TAssignable::Changed()
{
    if (!IsUpdating() && OnChange) OnChange(this);
}

LV_PUBLISHED(TStoredStyle, TAssignable) {}

// Lets a setter tell a value that is being loaded from one set by the user or by code. Without an
// owner the answer is false.
bool TStoredStyle::IsOwnerLoading() const
{
    return m_owner && m_owner->InState(csLoading);
}

// ---- Fonts and controls ----------------------------------------------------------------------

LV_PUBLISHED(TFontInfo, TAssignable)
{
    // Default and Stored belong to the class description and touch no object. The starting value
    // of the field is set elsewhere and has to agree with the default given here, or an untouched
    // object would not count as having its default. The same holds for the other classes below.
    c.Prop("Height", &Self::Height, &Self::SetHeight).Default(-11);
    c.Prop("Style", &Self::Style, &Self::SetStyle).Default(TFontStyles());
    // The name has no fixed default; IsNameStored is asked for each object instead.
    c.Prop("Name", &Self::Name, &Self::SetName).As("TFontName").Stored(&Self::IsNameStored);
    ColorProp(c, "Color", &Self::Color, &Self::SetColor, clWindowText);
    c.Prop("Pitch", &Self::Pitch, &Self::SetPitch).Default(fpDefault);
    c.Prop("Charset", &Self::Charset, &Self::SetCharset).As("TFontCharset").Default(quint8(1));
}

// Takes a TFont directly, besides the sources the base class accepts. The cast also gives null for
// a null source, so that case goes to the base class too.
void TFontInfo::Assign(TPersistent *source)
{
    auto *font = dynamic_cast<TFont *>(source);
    if (!font) {
        TAssignable::Assign(source);
        return;
    }
    BeginUpdate();
    // Writes the fields without the setters; the single notice comes from EndUpdate once all six
    // values are in place, so a listener never sees a half-copied font.
    m_Name = font->Name();
    m_Charset = font->Charset();
    m_Color = font->Color();
    m_Height = font->Height();
    m_Pitch = font->Pitch();
    m_Style = font->Style();
    EndUpdate();
}

// The opposite direction of Assign: the same six values go out through the font's own setters, and
// this object stays as it is. A null font is ignored.
void TFontInfo::AssignToFont(TFont *font) const
{
    if (!font) return;
    font->SetName(m_Name);
    font->SetCharset(m_Charset);
    font->SetColor(m_Color);
    font->SetHeight(m_Height);
    font->SetPitch(m_Pitch);
    font->SetStyle(m_Style);
}

// Serves callers that start from the other side and ask this object to write itself into dest.
// Anything but a TFont is left to the base class.
void TFontInfo::AssignTo(TPersistent *dest)
{
    if (auto *font = dynamic_cast<TFont *>(dest)) {
        AssignToFont(font);
        return;
    }
    TAssignable::AssignTo(dest);
}

// Creates the font on the first call, which C++ makes safe between threads, and returns the same
// object from then on. The static pointer owns it, so callers must not delete it, and a change
// made through the pointer is seen by every other user of the default font.
TFont *DefaultFont()
{
    static const std::unique_ptr<TFont> font = std::make_unique<TFont>();
    return font.get();
}

LV_PUBLISHED(TTitleFont, TFontInfo)
{
    // Replaces only the default of a property that TFontInfo already publishes; its getter, setter
    // and type stay as declared there.
    c.Redeclare("Style").Default(TFontStyles{fsBold});
}

LV_PUBLISHED(TTrailFont, TFontInfo)
{
    c.Redeclare("Color").Default(clSilver);
}

LV_PUBLISHED(TControlInfo, TStoredStyle)
{
    c.Prop("Font", &Self::Font, &Self::SetFont);
    ColorProp(c, "Color", &Self::Color, &Self::SetColor, clWindow);
}

LV_PUBLISHED(TConnectionCache, TAssignable)
{
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(false);
    c.Prop("TableLimit", &Self::TableLimit, &Self::SetTableLimit).Default(16);
    c.Prop("Intelligence", &Self::Intelligence, &Self::SetIntelligence).Default(intHigh);
}

// ---- Main panel --------------------------------------------------------------------------------

LV_PUBLISHED(TMainPanelSetup, TAssignable)
{
    c.Prop("Reverse", &Self::Reverse, &Self::SetReverse).Default(false);
    c.Prop("PageMaster", &Self::PageMaster, &Self::SetPageMaster).Default(quint8(0));
    c.Prop("PageDetail", &Self::PageDetail, &Self::SetPageDetail).Default(quint8(0));
    c.Prop("Panels", &Self::Panels, &Self::SetPanels).Default(spBoth);
    c.Prop("SplitOrient", &Self::SplitOrient, &Self::SetSplitOrient).Default(orVertical);
    c.Prop("ActiveFrame", &Self::ActiveFrame, &Self::SetActiveFrame).Default(ksfDetail);
    // 1023 is 2^10 - 1, the ten lowest bits set. A page added to the enum after those ten would
    // therefore be off by default until this number is changed as well.
    c.Prop("MasterPages", &Self::MasterPages, &Self::SetMasterPages)
        .Default(TMasterPages::FromBits(1023));
    c.Prop("DetailPages", &Self::DetailPages, &Self::SetDetailPages)
        .Default(TDetailPages{dpgDetailGrid, dpgDetailRoster, dpgDetailForm});
}

bool TMainPanelSetup::HasMasterAndDetailPages() const
{
    return !m_masterPages.IsEmpty() && !m_detailPages.IsEmpty();
}

// An equal value returns early and reports nothing. Otherwise the value is only a request: with no
// master pages, asking for spFirst ends as spSecond, because Normalize has the last word. A caller
// that needs the result should read the property back.
void TMainPanelSetup::SetPanels(TSplitPanels value)
{
    if (value == m_panels) return;
    m_panels = value;
    Normalize();
}

void TMainPanelSetup::SetMasterPages(TMasterPages value)
{
    if (value == m_masterPages) return;
    m_masterPages = value;
    Normalize();
}

void TMainPanelSetup::SetDetailPages(TDetailPages value)
{
    if (value == m_detailPages) return;
    m_detailPages = value;
    Normalize();
}

// Brings the panels and the active frame into line with the pages that exist, then reports the
// change on behalf of the three setters that call it. For example, with spBoth and ksfMaster set,
// emptying the master pages while detail pages remain moves the active frame to ksfDetail and the
// panels to spSecond. It writes the fields directly, since going through the setters would call it
// again.
void TMainPanelSetup::Normalize()
{
    // Has to come first: from here on at least one of the two page sets is filled, so the swaps
    // between spFirst and spSecond below always land on a side that has pages.
    if (m_masterPages.IsEmpty() && m_detailPages.IsEmpty()) m_detailPages = {dpgDetailGrid};
    if (m_ActiveFrame == ksfMaster && m_masterPages.IsEmpty()) m_ActiveFrame = ksfDetail;
    if (m_panels == spFirst && m_masterPages.IsEmpty())
        m_panels = spSecond;
    else if (m_panels == spSecond && m_detailPages.IsEmpty())
        m_panels = spFirst;
    else if (m_panels == spBoth && !HasMasterAndDetailPages())
        m_panels = m_masterPages.IsEmpty() ? spSecond : spFirst;
    Changed();
}

// ---- Bars --------------------------------------------------------------------------------------

LV_PUBLISHED(TOSKInfo, TControlInfo)
{
    c.Redeclare("Color").Default(clGray);
    c.Prop("Alignment", &Self::Alignment, &Self::SetAlignment).Default(taRightJustify);
}

LV_PUBLISHED(TBarInfo, TControlInfo)
{
    c.Prop("Glyph32", &Self::Glyph32, &Self::SetGlyph32);
    c.Prop("Transparent", &Self::Transparent, &Self::SetTransparent).Default(true);
}

// Copies the picture into the bitmap this object already holds, so the caller keeps its own and
// the pointer from Glyph32 stays the same. Changed runs even when the picture is the same.
void TBarInfo::SetGlyph32(TBitmap *value)
{
    AssignSizedGlyph(m_glyph32.get(), value, 32);
    Changed();
}

// Copies source into target, shrinking it when either side is longer than size. Both sides are
// then set to size without keeping the proportions: at size 32 a 64 x 16 picture becomes 32 x 32,
// while a 16 x 16 one keeps its size and is not enlarged. When both pointers name the same bitmap
// nothing happens, not even the colour reduction.
void AssignSizedGlyph(TBitmap *target, TBitmap *source, int size)
{
    if (!target || target == source) return;
    // A null or empty source takes this branch as well, so its image is never read for scaling.
    if (!source || source->Empty() || (source->Width() <= size && source->Height() <= size)) {
        target->Assign(source);
    } else {
        target->SetImage(
            source->Image().scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    // Runs after scaling because smooth scaling blends neighbouring pixels and so brings in new
    // colours; reducing first would not hold.
    target->ReduceTo8Bit();
}

LV_PUBLISHED(THeadBarInfo, TBarInfo)
{
    c.Prop("StaticText", &Self::StaticText, &Self::SetStaticText);
    c.Prop("Visible", &Self::Visible, &Self::SetVisible).Default(false);
    c.Prop("RowCount", &Self::RowCount, &Self::SetRowCount).Default(2);
    c.Prop("StdIconID", &Self::StdIconID, &Self::SetStdIconID).Default(siiNone);
    c.Prop("Alignment", &Self::Alignment, &Self::SetAlignment).Default(taCenter);
    c.Prop("GlyphPlace", &Self::GlyphPlace, &Self::SetGlyphPlace).Default(gpNone);
}

// Limits the value to 1 to 7 before comparing it. With 7 rows set, a request for 12 becomes 7,
// equals the current value and reports nothing; a request for 0 becomes 1.
void THeadBarInfo::SetRowCount(qint32 value)
{
    value = std::clamp(value, 1, 7);
    if (value == m_rowCount) return;
    m_rowCount = value;
    Changed();
}

LV_PUBLISHED(TWizardBarInfo, TBarInfo) {}
LV_PUBLISHED(TFilterSetup, TControlInfo) {}

LV_PUBLISHED(TSharpGridSetup, TControlInfo)
{
    c.Prop("TitleFont", &Self::TitleFont, &Self::SetTitleFont);
    ColorProp(c, "TitleColor", &Self::TitleColor, &Self::SetTitleColor, clBtnFace);
}

// ---- Grids and forms ---------------------------------------------------------------------------

LV_PUBLISHED(TFormNavigator, TAssignable)
{
    c.Prop("Motion", &Self::Motion, &Self::SetMotion).Default(fmForward);
    c.Prop("OmitDlgEsc", &Self::OmitDlgEsc, &Self::SetOmitDlgEsc).Default(true);
    c.Prop("OmitListEsc", &Self::OmitListEsc, &Self::SetOmitListEsc).Default(true);
    c.Prop("FinalAction", &Self::FinalAction, &Self::SetFinalAction).Default(faNothing);
}

LV_PUBLISHED(TGridNavigator, TAssignable)
{
    c.Prop("InsHrzMotion", &Self::InsHrzMotion, &Self::SetInsHrzMotion).Default(fmForward);
    c.Prop("InsVrtMotion", &Self::InsVrtMotion, &Self::SetInsVrtMotion).Default(fmForward);
    c.Prop("EditHrzMotion", &Self::EditHrzMotion, &Self::SetEditHrzMotion).Default(fmForward);
    c.Prop("EditVrtMotion", &Self::EditVrtMotion, &Self::SetEditVrtMotion).Default(fmForward);
    c.Prop("AutoAppendRec", &Self::AutoAppendRec, &Self::SetAutoAppendRec).Default(true);
    c.Prop("InsOmitDlgEsc", &Self::InsOmitDlgEsc, &Self::SetInsOmitDlgEsc).Default(true);
    c.Prop("EditOmitDlgEsc", &Self::EditOmitDlgEsc, &Self::SetEditOmitDlgEsc).Default(true);
    c.Prop("InsOmitListEsc", &Self::InsOmitListEsc, &Self::SetInsOmitListEsc).Default(true);
    c.Prop("EditOmitListEsc", &Self::EditOmitListEsc, &Self::SetEditOmitListEsc).Default(true);
}

LV_PUBLISHED(TGridSetup, TControlInfo)
{
    c.Prop("TitleFont", &Self::TitleFont, &Self::SetTitleFont);
    c.Prop("Navigator", &Self::Navigator, &Self::SetNavigator);
    // With each option's bit taken from its place in TDBGridOption, 6268 is 4096 + 2048 + 64 + 32
    // + 16 + 8 + 4: dgMultiSelect, dgCancelOnExit, dgRowLines, dgColLines, dgColumnResize,
    // dgIndicator and dgTitles. dgEditing, bit 0, is off. Reordering the enum would change what
    // this default means.
    c.Prop("Options", &Self::Options, &Self::SetOptions).Default(TDBGridOptions::FromBits(6268));
    ColorProp(c, "FixedColor", &Self::FixedColor, &Self::SetFixedColor, clBtnFace);
    ColorProp(c, "ZebraColor", &Self::ZebraColor, &Self::SetZebraColor, 13434828);
    ColorProp(c, "CellFrameColor", &Self::CellFrameColor, &Self::SetCellFrameColor, 0);
    c.Prop("Zebra", &Self::Zebra, &Self::SetZebra).Default(false);
    c.Prop("FieldIndex", &Self::FieldIndex, &Self::SetFieldIndex).Default(0);
    c.Prop("EditFieldIndex", &Self::EditFieldIndex, &Self::SetEditFieldIndex).Default(0);
    c.Prop("JointFont", &Self::JointFont, &Self::SetJointFont).Default(true);
    c.Prop("JointColor", &Self::JointColor, &Self::SetJointColor).Default(true);
    c.Prop("ShowPicture", &Self::ShowPicture, &Self::SetShowPicture).Default(true);
    c.Prop("CellHighlight", &Self::CellHighlight, &Self::SetCellHighlight).Default(true);
    c.Prop("SelectorBlock", &Self::SelectorBlock, &Self::SetSelectorBlock).Default(slbMultiple);
}

LV_PUBLISHED(TRosterSetup, TControlInfo)
{
    c.Prop("ColCount", &Self::ColCount, &Self::SetColCount).Default(0);
    c.Prop("LinesVert", &Self::LinesVert, &Self::SetLinesVert).Default(true);
    c.Prop("LinesHorz", &Self::LinesHorz, &Self::SetLinesHorz).Default(true);
    c.Prop("Thumbnails", &Self::Thumbnails, &Self::SetThumbnails).Default(false);
    c.Prop("AutoZoom", &Self::AutoZoom, &Self::SetAutoZoom).Default(TAutoZoom{azShrink});
    c.Prop("ShowPicture", &Self::ShowPicture, &Self::SetShowPicture).Default(true);
    c.Prop("HideScrollBar", &Self::HideScrollBar, &Self::SetHideScrollBar).Default(false);
    c.Prop("HideSelection", &Self::HideSelection, &Self::SetHideSelection).Default(false);
    c.Prop("SelectorBlock", &Self::SelectorBlock, &Self::SetSelectorBlock).Default(slbMultiple);
    c.Prop("Field", &Self::Field, &Self::SetField);
    c.Prop("ImageField", &Self::ImageField, &Self::SetImageField);
}

LV_PUBLISHED(TFormStyle, TAssignable)
{
    ColorProp(c, "Color", &Self::Color, &Self::SetColor, clBtnFace);
    c.Prop("Layout", &Self::Layout, &Self::SetLayout).Default(flVLLeft);
    c.Prop("AutoWizard", &Self::AutoWizard, &Self::SetAutoWizard).Default(true);
}

LV_PUBLISHED(TFormSetup, TStoredStyle)
{
    c.Prop("Edit", &Self::Edit, &Self::SetEdit);
    c.Prop("Insert", &Self::Insert, &Self::SetInsert);
    c.Prop("Browse", &Self::Browse, &Self::SetBrowse);
    c.Prop("EditNavigator", &Self::EditNavigator, &Self::SetEditNavigator);
    c.Prop("InsertNavigator", &Self::InsertNavigator, &Self::SetInsertNavigator);
    c.Prop("BoldSelect", &Self::BoldSelect, &Self::SetBoldSelect).Default(true);
    c.Prop("FieldIndex", &Self::FieldIndex, &Self::SetFieldIndex).Default(0);
    // Unlike FieldIndex, and unlike the property of the same name in TGridSetup, this one defaults
    // to -1, so 0 is a value of its own here and is not the default.
    c.Prop("EditFieldIndex", &Self::EditFieldIndex, &Self::SetEditFieldIndex).Default(-1);
}

LV_PUBLISHED(TFrameBarSetup, TAssignable)
{
    c.Prop("Font", &Self::Font, &Self::SetFont);
    ColorProp(c, "Color", &Self::Color, &Self::SetColor, clBtnFace);
    ColorProp(c, "ActiveColor", &Self::ActiveColor, &Self::SetActiveColor, clGray);
    ColorProp(c, "ActiveFontColor", &Self::ActiveFontColor, &Self::SetActiveFontColor, clWhite);
    c.Prop("Visible", &Self::Visible, &Self::SetVisible).Default(false);
    c.Prop("ShowFocusRect", &Self::ShowFocusRect, &Self::SetShowFocusRect).Default(false);
    c.Prop("UseColorScheme", &Self::UseColorScheme, &Self::SetUseColorScheme).Default(true);
}

// Copies the values into the font held here and keeps no hold on the caller's object.
void TFrameBarSetup::SetFont(TFontInfo *value)
{
    m_font->Assign(value);
    // Read from m_font after the copy, so the separate colour field follows the font just
    // assigned. Taken before the copy, it would keep the old colour.
    m_fontColor = m_font->Color();
    Changed();
}

// ---- Briefcase and tree ------------------------------------------------------------------------

LV_PUBLISHED(TBriefcaseSetup, TControlInfo)
{
    c.Prop("Directory", &Self::Directory, &Self::SetDirectory);
    c.Prop("BookMarks", &Self::BookMarks, &Self::SetBookMarks);
    c.Prop("ReadOnly", &Self::ReadOnly, &Self::SetReadOnly).Default(false);
}

// Copies the lines into the list held here; null empties that list. Passing the object's own list
// back does nothing, which keeps its lines. SetBookMarks follows the same rules.
void TBriefcaseSetup::SetDirectory(TStrings *value)
{
    if (value && value != m_directory.get())
        m_directory->Assign(*value);
    else if (!value)
        m_directory->Clear();
}

void TBriefcaseSetup::SetBookMarks(TStrings *value)
{
    if (value && value != m_bookMarks.get())
        m_bookMarks->Assign(*value);
    else if (!value)
        m_bookMarks->Clear();
}

LV_PUBLISHED(TTreePosition, TAssignable)
{
    c.Prop("Path", &Self::Path, &Self::SetPath);
    c.Prop("Bookmark", &Self::Bookmark, &Self::SetBookmark);
}

// Empties the fields directly, without the setters, and doesn't call Changed.
void TTreePosition::Clear()
{
    m_Path.clear();
    m_Bookmark.clear();
}

LV_PUBLISHED(TTreeBookmarks, TStoredStyle)
{
    c.Prop("Home", &Self::Home, &Self::SetHome);
    c.Prop("LastMark", &Self::LastMark, &Self::SetLastMark);
}

// Empties both positions in place; the two objects stay, so pointers to them remain valid.
void TTreeBookmarks::Clear()
{
    m_Home->Clear();
    m_LastMark->Clear();
}

LV_PUBLISHED(TDataTreeSetup, TControlInfo)
{
    c.Prop("Bookmarks", &Self::Bookmarks, &Self::SetBookmarks);
    c.Prop("ShowTree", &Self::ShowTree, &Self::SetShowTree).Default(true);
    ColorProp(c, "TreeColor", &Self::TreeColor, &Self::SetTreeColor, clSilver);
    c.Prop("RestorePos", &Self::RestorePos, &Self::SetRestorePos).Default(false);
    c.Prop("RawRefresh", &Self::RawRefresh, &Self::SetRawRefresh).Default(false);
    c.Prop("ShowButtons", &Self::ShowButtons, &Self::SetShowButtons).Default(true);
    c.Prop("ShowPicture", &Self::ShowPicture, &Self::SetShowPicture).Default(true);
    c.Prop("ShowToolTip", &Self::ShowToolTip, &Self::SetShowToolTip).Default(true);
    c.Prop("AutoCollapse", &Self::AutoCollapse, &Self::SetAutoCollapse).Default(false);
    c.Prop("Numeration", &Self::Numeration, &Self::SetNumeration).Default(numNone);
    c.Prop("NumSep", &Self::NumSep, &Self::SetNumSep).Stored(&Self::IsNumSepStored);
    c.Prop("PathSep", &Self::PathSep, &Self::SetPathSep).Stored(&Self::IsPathSepStored);
}

// An empty separator reads as a backslash, so code that joins or splits paths with it never gets
// an empty text. IsPathSepStored, not a declared default, decides whether the property is stored.
QString TDataTreeSetup::PathSep() const
{
    return m_pathSep.isEmpty() ? QStringLiteral("\\") : m_pathSep;
}

// ---- Bars of the main window ---------------------------------------------------------------------

LV_PUBLISHED(TBarSetup, TAssignable)
{
    c.Prop("Index", &Self::Index, &Self::SetIndex).Default(0);
    c.Prop("Width", &Self::Width, &Self::SetWidth).Default(0);
    c.Prop("Break", &Self::Break, &Self::SetBreak).Default(true);
    c.Prop("Visible", &Self::Visible, &Self::SetVisible).Default(true);
}

LV_PUBLISHED(TJumpBarStyle, TBarSetup)
{
    // The bar differs from TBarSetup only in this default, 2 instead of 0.
    c.Redeclare("Index").Default(2);
}

LV_PUBLISHED(TStatusSetup, TAssignable)
{
    c.Prop("Visible", &Self::Visible, &Self::SetVisible).Default(true);
    c.Prop("ShowRecCount", &Self::ShowRecCount, &Self::SetShowRecCount).Default(false);
    c.Prop("DataPathShow", &Self::DataPathShow, &Self::SetDataPathShow).Default(dpsFolders);
}

LV_PUBLISHED(TFolderBarSetup, TAssignable)
{
    ColorProp(c, "Color", &Self::Color, &Self::SetColor, cl3DLight);
    c.Prop("Visible", &Self::Visible, &Self::SetVisible).Default(false);
    c.Prop("TabStop", &Self::TabStop, &Self::SetTabStop).Default(false);
}

LV_PUBLISHED(TBottomBarSetup, TAssignable)
{
    c.Prop("Visible", &Self::Visible, &Self::SetVisible).Default(false);
}

LV_PUBLISHED(TTabsetSetup, TAssignable)
{
    c.Prop("Visible", &Self::Visible, &Self::SetVisible).Default(false);
}

LV_PUBLISHED(TBookTabSetup, TAssignable)
{
    c.Prop("Position", &Self::Position, &Self::SetPosition).Default(tpTop);
}

LV_PUBLISHED(TVCIStyle, TAssignable)
{
    c.Prop("Gadgets", &Self::Gadgets, &Self::SetGadgets).Default(TVCIGadgets());
}

// ---- Field styles ----------------------------------------------------------------------------

LV_PUBLISHED(TFieldDecor, TControlInfo)
{
    c.Prop("Width", &Self::Width, &Self::SetWidth).Default(0);
    c.Prop("TitleFont", &Self::TitleFont, &Self::SetTitleFont);
    ColorProp(c, "TitleColor", &Self::TitleColor, &Self::SetTitleColor, clBtnFace);
}

LV_PUBLISHED(TColumnStyle, TFieldDecor)
{
    c.Prop("ReadOnly", &Self::ReadOnly, &Self::SetReadOnly).Default(false);
}

LV_PUBLISHED(TFieldWinStyle, TFieldDecor)
{
    c.Prop("Height", &Self::Height, &Self::SetHeight).Default(0);
    c.Prop("FitPage", &Self::FitPage, &Self::SetFitPage).Default(false);
    c.Prop("HideTitle", &Self::HideTitle, &Self::SetHideTitle).Default(false);
    c.Prop("TitleOpaque", &Self::TitleOpaque, &Self::SetTitleOpaque).Default(false);
}

// Turning the option on resets width and height to 0, their declared defaults. Turning it off
// leaves them as they are; the earlier size is not brought back.
void TFieldWinStyle::SetFitPage(bool value)
{
    if (value == m_fitPage) return;
    m_fitPage = value;
    // While the owner loads, the flag must not touch the sizes: Width and Height are published
    // before FitPage, so a stored size read first would be wiped by the flag that follows. Without
    // an owner the sizes are left alone as well.
    if (value && OwnerComponent() && !IsOwnerLoading()) {
        SetWidth(0);
        SetHeight(0);
    }
}

LV_PUBLISHED(TComboBoxStyle, TStoredStyle)
{
    c.Prop("DropDownCount", &Self::DropDownCount, &Self::SetDropDownCount).Default(7);
}

// Keeps the count between 2 and 32: 1 becomes 2 and 50 becomes 32. The limits apply to loaded
// values too when they come in through the published setter.
void TComboBoxStyle::SetDropDownCount(qint32 value)
{
    m_dropDownCount = std::clamp(value, 2, 32);
}

LV_PUBLISHED(TDlgShortCut, TAssignable)
{
    // Neither shortcut has a declared default; the two Stored functions decide for each object.
    c.Prop("DoIt", &Self::DoIt, &Self::SetDoIt).Stored(&Self::IsDoItStored);
    c.Prop("Apply", &Self::Apply, &Self::SetApply).Stored(&Self::IsApplyStored);
}

LV_PUBLISHED(TKeyboardLayout, TAssignable)
{
    c.Prop("Shortcuts", &Self::Shortcuts, &Self::SetShortcuts);
    c.Prop("Initialize", &Self::Initialize, &Self::SetInitialize).Default(true);
    c.Prop("AutoChange", &Self::AutoChange, &Self::SetAutoChange).Default(false);
}

LV_PUBLISHED(TCalendarStyle, TControlInfo)
{
    c.Prop("WeekFont", &Self::WeekFont, &Self::SetWeekFont);
    c.Prop("TrailFont", &Self::TrailFont, &Self::SetTrailFont);
    c.Prop("TitleFont", &Self::TitleFont, &Self::SetTitleFont);
    ColorProp(c, "WeekColor", &Self::WeekColor, &Self::SetWeekColor, clBtnFace);
    ColorProp(c, "FixedColor", &Self::FixedColor, &Self::SetFixedColor, clBtnFace);
    c.Prop("WeekNumbers", &Self::WeekNumbers, &Self::SetWeekNumbers).Default(false);
}

LV_PUBLISHED(TConcatenator, TAssignable)
{
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(false);
    c.Prop("Separator", &Self::Separator, &Self::SetSeparator).Stored(&Self::IsSeparatorStored);
}

LV_PUBLISHED(TNodeAutomation, TAssignable)
{
    c.Prop("DataCascading", &Self::DataCascading, &Self::SetDataCascading)
        .Default(TDataCascading());
}

// ---- TDualList -------------------------------------------------------------------------------

void TDualList::Add(TObject *first, TObject *second)
{
    m_first.append(first);
    m_second.append(second);
}

void TDualList::Clear()
{
    m_first.clear();
    m_second.clear();
}

// ---- Registration ----------------------------------------------------------------------------

void RegisterSettingsClasses()
{
    // Makes repeated calls harmless and lets threads that arrive together wait for the first to
    // finish. If the registration throws, the flag stays unset and the next call tries again.
    static std::once_flag once;
    std::call_once(once, [] {
        // The colour type and the graphic classes go first, ahead of the settings classes whose
        // properties use them. A new settings class has to be added to the list below as well as
        // given its LV_PUBLISHED block.
        ColorTypeInfo();
        RegisterGraphicClasses();
        RegisterClasses({
            TAssignable::StaticClassInfo(),      TStoredStyle::StaticClassInfo(),
            TFontInfo::StaticClassInfo(),        TTitleFont::StaticClassInfo(),
            TTrailFont::StaticClassInfo(),       TControlInfo::StaticClassInfo(),
            TConnectionCache::StaticClassInfo(), TMainPanelSetup::StaticClassInfo(),
            TOSKInfo::StaticClassInfo(),         TBarInfo::StaticClassInfo(),
            THeadBarInfo::StaticClassInfo(),     TWizardBarInfo::StaticClassInfo(),
            TFilterSetup::StaticClassInfo(),     TSharpGridSetup::StaticClassInfo(),
            TFormNavigator::StaticClassInfo(),   TGridNavigator::StaticClassInfo(),
            TGridSetup::StaticClassInfo(),       TRosterSetup::StaticClassInfo(),
            TFormStyle::StaticClassInfo(),       TFormSetup::StaticClassInfo(),
            TFrameBarSetup::StaticClassInfo(),   TBriefcaseSetup::StaticClassInfo(),
            TTreePosition::StaticClassInfo(),    TTreeBookmarks::StaticClassInfo(),
            TDataTreeSetup::StaticClassInfo(),   TBarSetup::StaticClassInfo(),
            TJumpBarStyle::StaticClassInfo(),    TStatusSetup::StaticClassInfo(),
            TFolderBarSetup::StaticClassInfo(),  TBottomBarSetup::StaticClassInfo(),
            TTabsetSetup::StaticClassInfo(),     TBookTabSetup::StaticClassInfo(),
            TVCIStyle::StaticClassInfo(),        TFieldDecor::StaticClassInfo(),
            TColumnStyle::StaticClassInfo(),     TFieldWinStyle::StaticClassInfo(),
            TComboBoxStyle::StaticClassInfo(),   TDlgShortCut::StaticClassInfo(),
            TKeyboardLayout::StaticClassInfo(),  TCalendarStyle::StaticClassInfo(),
            TConcatenator::StaticClassInfo(),    TNodeAutomation::StaticClassInfo(),
        });
    });
}

// ---- Alarm time patterns -----------------------------------------------------------------------

bool MatchAlarmDay(const QString &line, TDateTime now)
{
    const int slash = line.indexOf(QLatin1Char('/'));
    if (slash < 0) return true;
    if (slash == 1) {
        const QChar day = line.at(0);
        return !day.isDigit() || day.digitValue() == DayOfWeek(now);
    }
    int year = 0, month = 0, day = 0;
    DecodeDate(now, year, month, day);
    // Padded to two digits so that both places can be compared: the 5th becomes "05". "1?" then
    // holds from the 10th to the 19th and "?5" on the 5th, 15th and 25th. Characters between the
    // second one and the slash are not looked at.
    const QString digits = QStringLiteral("%1").arg(day, 2, 10, QLatin1Char('0'));
    for (int i = 0; i < 2; ++i) {
        const QChar c = i < line.size() ? line.at(i) : QChar();
        if (c != QLatin1Char('?') && c != digits.at(i)) return false;
    }
    return true;
}

bool MatchAlarmTime(const QString &line, TDateTime previous, TDateTime now)
{
    const int slash = line.indexOf(QLatin1Char('/'));
    QString pattern = slash < 0 ? line : line.mid(slash + 1);
    const QString current = FormatDateTime(QStringLiteral("hh:nn:ss"), now);
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern.at(i) == QLatin1Char('?') && i < current.size()) pattern[i] = current.at(i);
    }
    const TDateTime timeOfDay = StrToTime(pattern.trimmed());
    int year = 0, month = 0, day = 0;
    DecodeDate(now, year, month, day);
    const TDateTime moment = EncodeDate(year, month, day) + timeOfDay;
    // The start is left out and the end included, so a caller that passes its last now as the next
    // previous gets each moment once, with no gap or repeat between two checks on the same day.
    return moment > previous && moment <= now;
}

// One matching line is enough. An empty list sets no limit and always matches, unlike a list whose
// lines all fail.
bool MatchAlarmPolicy(const QStringList &lines, TDateTime previous, TDateTime now)
{
    if (lines.isEmpty()) return true;
    for (const QString &line : lines) {
        // The day is tested first, so the time part of a line for another day is never parsed.
        if (MatchAlarmDay(line, now) && MatchAlarmTime(line, previous, now)) return true;
    }
    return false;
}
