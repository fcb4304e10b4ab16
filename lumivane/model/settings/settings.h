#pragma once
// Settings objects: small persistent records published by buses, nodes, fields and tasks, saved
// and loaded with them (nested properties of the component stream, written only where they
// differ from their defaults) and copied by TAssignable's generic Assign. Object-typed settings
// are owned: their setters assign into the owned object, never replace it.

#include "lumivane/foundation/kestromtyp.h"
#include "platform/classes/component.h"
#include "platform/classes/persistent.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/graphics/graphics.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/strings.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>

// ---- Types of the platform the settings publish ----------------------------------------------
// TColor with its colour constants, TFontStyle(s) and TFontPitch come from platform/graphics.

enum TDBGridOption {
    dgEditing,
    dgAlwaysShowEditor,
    dgTitles,
    dgIndicator,
    dgColumnResize,
    dgColLines,
    dgRowLines,
    dgTabs,
    dgRowSelect,
    dgAlwaysShowSelection,
    dgConfirmDelete,
    dgCancelOnExit,
    dgMultiSelect
};
LV_DECLARE_ENUM(TDBGridOption);
LV_DECLARE_SET(TDBGridOptions, TDBGridOption);
enum TTabPosition { tpTop, tpBottom, tpLeft, tpRight };
LV_DECLARE_ENUM(TTabPosition);

// ---- Enumerations of the settings --------------------------------------------------------------

enum TIntelligence { intLow, intMiddle, intHigh };
LV_DECLARE_ENUM(TIntelligence);
enum TKestromFrame { ksfMaster, ksfDetail };
LV_DECLARE_ENUM(TKestromFrame);
enum TFormMotion { fmNone, fmBackward, fmForward };
LV_DECLARE_ENUM(TFormMotion);
enum TFormAction { faNothing, faDoIt, faApply };
LV_DECLARE_ENUM(TFormAction);
enum TFormLayout { flVLLeft, flVLUp, flHLUp };
LV_DECLARE_ENUM(TFormLayout);
enum TDataPathShow { dpsFolders, dpsData };
LV_DECLARE_ENUM(TDataPathShow);
enum TVCIGadget { vgMark, vgToolbar };
LV_DECLARE_ENUM(TVCIGadget);
LV_DECLARE_SET(TVCIGadgets, TVCIGadget);
enum TDataCascadeType { dctEdit, dctInsert };
LV_DECLARE_ENUM(TDataCascadeType);
LV_DECLARE_SET(TDataCascading, TDataCascadeType);

/// Registers the settings classes and the colour identifiers with the component layer.
void RegisterSettingsClasses();

// Declares a plain setting: getter Name(), setter SetName(value), stored without notification.
#define LV_SETTING(Type, Name, Init)                                                               \
public:                                                                                            \
    Type Name() const                                                                              \
    {                                                                                              \
        return m_##Name;                                                                           \
    }                                                                                              \
    void Set##Name(Type value)                                                                     \
    {                                                                                              \
        m_##Name = value;                                                                          \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    Type m_##Name = Init;

// A setting whose setter calls Changed when the value differs.
#define LV_SETTING_NOTIFY(Type, Name, Init)                                                        \
public:                                                                                            \
    Type Name() const                                                                              \
    {                                                                                              \
        return m_##Name;                                                                           \
    }                                                                                              \
    void Set##Name(Type value)                                                                     \
    {                                                                                              \
        if (m_##Name == value) return;                                                             \
        m_##Name = value;                                                                          \
        Changed();                                                                                 \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    Type m_##Name = Init;

// An owned settings object: the setter assigns into it (and calls Changed when Notify is true).
#define LV_SETTING_OBJECT(Class, Name, Notify)                                                     \
public:                                                                                            \
    Class *Name() const                                                                            \
    {                                                                                              \
        return m_##Name.get();                                                                     \
    }                                                                                              \
    void Set##Name(Class *value)                                                                   \
    {                                                                                              \
        m_##Name->Assign(value);                                                                   \
        if (Notify) Changed();                                                                     \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    std::unique_ptr<Class> m_##Name = std::make_unique<Class>();

/// The base of settings objects: a generic Assign of every published property, an update
/// bracket and a change notification.
class TAssignable : public TPersistent {
    LV_CLASS(TAssignable)

public:
    TAssignable() = default;

    /// Nothing for the object itself; otherwise copies every published property inside an
    /// update bracket (owned objects are assigned into, so the copy is deep). Another class
    /// that is not a settings object is refused as the class library refuses it.
    void Assign(TPersistent *source) override;
    void BeginUpdate() { ++m_updateCount; }
    /// Leaves a bracket and calls Changed (which reports only outside every bracket).
    void EndUpdate();
    bool IsUpdating() const { return m_updateCount > 0; }
    /// Calls OnChange with the object, unless updating.
    virtual void Changed();

    std::function<void(TObject *sender)> OnChange;

private:
    int m_updateCount = 0;
};

/// A settings object that knows its owner component (to tell whether it is loading).
class TStoredStyle : public TAssignable {
    LV_CLASS(TStoredStyle)

public:
    explicit TStoredStyle(TComponent *owner = nullptr) : m_owner(owner) {}
    TComponent *OwnerComponent() const { return m_owner; }
    void SetOwnerComponent(TComponent *owner) { m_owner = owner; }
    /// The owner is loading.
    bool IsOwnerLoading() const;

private:
    TComponent *m_owner;
};

/// A font record: height, style, name, colour, pitch, character set.
class TFontInfo : public TAssignable {
    LV_CLASS(TFontInfo)
    LV_SETTING(qint32, Height, -11)
    LV_SETTING(TFontStyles, Style, {})
    LV_SETTING(QString, Name, QStringLiteral("Tahoma"))
    LV_SETTING(TColor, Color, clWindowText)
    LV_SETTING(TFontPitch, Pitch, fpDefault)
    LV_SETTING(quint8, Charset, 1)

public:
    TFontInfo() = default;

    /// From a platform font: Name, Charset, Color, Height, Pitch and Style; from anything else
    /// the generic Assign.
    void Assign(TPersistent *source) override;
    /// Copies the six values into a platform font.
    void AssignToFont(TFont *font) const;

protected:
    /// A platform font takes the six values (so TFont::Assign accepts font settings).
    void AssignTo(TPersistent *dest) override;

private:
    bool IsNameStored() const { return m_Name != QLatin1String("Tahoma"); }
};

/// The program-wide default font (made on first use, freed at the end); views read its size
/// as the default font size.
TFont *DefaultFont();

class TTitleFont : public TFontInfo {
    LV_CLASS(TTitleFont)
public:
    TTitleFont() { SetStyle({fsBold}); }
};

class TTrailFont : public TFontInfo {
    LV_CLASS(TTrailFont)
public:
    TTrailFont() { SetColor(clSilver); }
};

/// Font and colour of a control.
class TControlInfo : public TStoredStyle {
    LV_CLASS(TControlInfo)
    LV_SETTING_OBJECT(TFontInfo, Font, true)
    LV_SETTING_NOTIFY(TColor, Color, clWindow)

public:
    explicit TControlInfo(TComponent *owner = nullptr) : TStoredStyle(owner) {}
};

class TConnectionCache : public TAssignable {
    LV_CLASS(TConnectionCache)
    LV_SETTING(bool, Enabled, false)
    LV_SETTING(qint32, TableLimit, 16)
    LV_SETTING(TIntelligence, Intelligence, intHigh)

public:
    TConnectionCache() = default;
    bool IsLimited() const { return m_TableLimit > 0; }
};

/// Which panels and pages the main window shows; page and panel changes are normalised.
class TMainPanelSetup : public TAssignable {
    LV_CLASS(TMainPanelSetup)
    LV_SETTING(bool, Reverse, false)
    LV_SETTING(quint8, PageMaster, 0)
    LV_SETTING(quint8, PageDetail, 0)
    LV_SETTING(TKestromFrame, ActiveFrame, ksfDetail)

public:
    TMainPanelSetup() = default;
    TSplitPanels Panels() const { return m_panels; }
    void SetPanels(TSplitPanels value);
    TOrientation SplitOrient() const { return m_splitOrient; }
    void SetSplitOrient(TOrientation value) { m_splitOrient = value; }
    TMasterPages MasterPages() const { return m_masterPages; }
    void SetMasterPages(TMasterPages value);
    TDetailPages DetailPages() const { return m_detailPages; }
    void SetDetailPages(TDetailPages value);
    bool HasMasterAndDetailPages() const;

private:
    void Normalize();
    TSplitPanels m_panels = spBoth;
    TOrientation m_splitOrient = orVertical;
    TMasterPages m_masterPages = TMasterPages::FromBits(1023);
    TDetailPages m_detailPages = {dpgDetailGrid, dpgDetailRoster, dpgDetailForm};
};

class TOSKInfo : public TControlInfo {
    LV_CLASS(TOSKInfo)
    LV_SETTING(TAlignment, Alignment, taRightJustify)
public:
    explicit TOSKInfo(TComponent *owner = nullptr) : TControlInfo(owner) { SetColor(clGray); }
};

/// A bar's settings with its 32-pixel glyph.
class TBarInfo : public TControlInfo {
    LV_CLASS(TBarInfo)
    LV_SETTING_NOTIFY(bool, Transparent, true)
public:
    explicit TBarInfo(TComponent *owner = nullptr) : TControlInfo(owner) {}
    TBitmap *Glyph32() const { return m_glyph32.get(); }
    /// Stored through AssignSizedGlyph with size 32; always reports a change.
    void SetGlyph32(TBitmap *value);

private:
    std::unique_ptr<TBitmap> m_glyph32 = std::make_unique<TBitmap>();
};

class THeadBarInfo : public TBarInfo {
    LV_CLASS(THeadBarInfo)
    LV_SETTING_NOTIFY(QString, StaticText, QString())
    LV_SETTING_NOTIFY(bool, Visible, false)
    LV_SETTING_NOTIFY(TStdIconID, StdIconID, siiNone)
    LV_SETTING_NOTIFY(TAlignment, Alignment, taCenter)
    LV_SETTING_NOTIFY(TGlyphPlace, GlyphPlace, gpNone)

public:
    explicit THeadBarInfo(TComponent *owner = nullptr) : TBarInfo(owner) {}
    qint32 RowCount() const { return m_rowCount; }
    /// Clamped to 1..7.
    void SetRowCount(qint32 value);

private:
    qint32 m_rowCount = 2;
};

class TWizardBarInfo : public TBarInfo {
    LV_CLASS(TWizardBarInfo)
public:
    explicit TWizardBarInfo(TComponent *owner = nullptr) : TBarInfo(owner) {}
};

class TFilterSetup : public TControlInfo {
    LV_CLASS(TFilterSetup)
public:
    explicit TFilterSetup(TComponent *owner = nullptr) : TControlInfo(owner) {}
};

class TSharpGridSetup : public TControlInfo {
    LV_CLASS(TSharpGridSetup)
    LV_SETTING_OBJECT(TTitleFont, TitleFont, false)
    LV_SETTING(TColor, TitleColor, clBtnFace)
public:
    explicit TSharpGridSetup(TComponent *owner = nullptr) : TControlInfo(owner) {}
};

class TFormNavigator : public TAssignable {
    LV_CLASS(TFormNavigator)
    LV_SETTING(TFormMotion, Motion, fmForward)
    LV_SETTING(bool, OmitDlgEsc, true)
    LV_SETTING(bool, OmitListEsc, true)
    LV_SETTING(TFormAction, FinalAction, faNothing)
public:
    TFormNavigator() = default;
    bool HasAction() const { return m_FinalAction != faNothing || m_Motion != fmNone; }
};

class TGridNavigator : public TAssignable {
    LV_CLASS(TGridNavigator)
    LV_SETTING(TFormMotion, InsHrzMotion, fmForward)
    LV_SETTING(TFormMotion, InsVrtMotion, fmForward)
    LV_SETTING(TFormMotion, EditHrzMotion, fmForward)
    LV_SETTING(TFormMotion, EditVrtMotion, fmForward)
    LV_SETTING(bool, AutoAppendRec, true)
    LV_SETTING(bool, InsOmitDlgEsc, true)
    LV_SETTING(bool, EditOmitDlgEsc, true)
    LV_SETTING(bool, InsOmitListEsc, true)
    LV_SETTING(bool, EditOmitListEsc, true)
public:
    TGridNavigator() = default;
};

class TGridSetup : public TControlInfo {
    LV_CLASS(TGridSetup)
    LV_SETTING_OBJECT(TTitleFont, TitleFont, false)
    LV_SETTING_OBJECT(TGridNavigator, Navigator, false)
    LV_SETTING(TDBGridOptions, Options, TDBGridOptions::FromBits(6268))
    LV_SETTING(TColor, FixedColor, clBtnFace)
    LV_SETTING(TColor, ZebraColor, 13434828)
    LV_SETTING(TColor, CellFrameColor, 0)
    LV_SETTING(bool, Zebra, false)
    LV_SETTING(qint32, FieldIndex, 0)
    LV_SETTING(qint32, EditFieldIndex, 0)
    LV_SETTING(bool, JointFont, true)
    LV_SETTING(bool, JointColor, true)
    LV_SETTING(bool, ShowPicture, true)
    LV_SETTING(bool, CellHighlight, true)
    LV_SETTING(TSelectorBlock, SelectorBlock, slbMultiple)
public:
    explicit TGridSetup(TComponent *owner = nullptr) : TControlInfo(owner) {}
};

class TRosterSetup : public TControlInfo {
    LV_CLASS(TRosterSetup)
    LV_SETTING(qint32, ColCount, 0)
    LV_SETTING(bool, LinesVert, true)
    LV_SETTING(bool, LinesHorz, true)
    LV_SETTING(bool, Thumbnails, false)
    LV_SETTING(TAutoZoom, AutoZoom, {azShrink})
    LV_SETTING(bool, ShowPicture, true)
    LV_SETTING(bool, HideScrollBar, false)
    LV_SETTING(bool, HideSelection, false)
    LV_SETTING(TSelectorBlock, SelectorBlock, slbMultiple)
    LV_SETTING(QString, Field, QString())
    LV_SETTING(QString, ImageField, QString())
public:
    explicit TRosterSetup(TComponent *owner = nullptr) : TControlInfo(owner) {}
};

class TFormStyle : public TAssignable {
    LV_CLASS(TFormStyle)
    LV_SETTING(TColor, Color, clBtnFace)
    LV_SETTING(TFormLayout, Layout, flVLLeft)
    LV_SETTING(bool, AutoWizard, true)
public:
    TFormStyle() = default;
};

class TFormSetup : public TStoredStyle {
    LV_CLASS(TFormSetup)
    LV_SETTING_OBJECT(TFormStyle, Edit, false)
    LV_SETTING_OBJECT(TFormStyle, Insert, false)
    LV_SETTING_OBJECT(TFormStyle, Browse, false)
    LV_SETTING_OBJECT(TFormNavigator, EditNavigator, false)
    LV_SETTING_OBJECT(TFormNavigator, InsertNavigator, false)
    LV_SETTING(bool, BoldSelect, true)
    LV_SETTING(qint32, FieldIndex, 0)
    LV_SETTING(qint32, EditFieldIndex, -1)
public:
    explicit TFormSetup(TComponent *owner = nullptr) : TStoredStyle(owner) {}
};

class TFrameBarSetup : public TAssignable {
    LV_CLASS(TFrameBarSetup)
    LV_SETTING_NOTIFY(TColor, Color, clBtnFace)
    LV_SETTING_NOTIFY(TColor, ActiveColor, clGray)
    LV_SETTING_NOTIFY(TColor, ActiveFontColor, clWhite)
    LV_SETTING(bool, Visible, false)
    LV_SETTING_NOTIFY(bool, ShowFocusRect, false)
    LV_SETTING_NOTIFY(bool, UseColorScheme, true)
public:
    TFrameBarSetup() = default;
    TFontInfo *Font() const { return m_font.get(); }
    /// Assigns into the owned font, remembers its colour, reports the change.
    void SetFont(TFontInfo *value);
    /// The colour of the font last assigned.
    TColor FontColor() const { return m_fontColor; }

private:
    std::unique_ptr<TFontInfo> m_font = std::make_unique<TFontInfo>();
    TColor m_fontColor = clWindowText;
};

class TBriefcaseSetup : public TControlInfo {
    LV_CLASS(TBriefcaseSetup)
    LV_SETTING(bool, ReadOnly, false)
public:
    explicit TBriefcaseSetup(TComponent *owner = nullptr) : TControlInfo(owner) {}
    TStrings *Directory() const { return m_directory.get(); }
    void SetDirectory(TStrings *value);
    TStrings *BookMarks() const { return m_bookMarks.get(); }
    void SetBookMarks(TStrings *value);

private:
    std::unique_ptr<TStringList> m_directory = std::make_unique<TStringList>();
    std::unique_ptr<TStringList> m_bookMarks = std::make_unique<TStringList>();
};

class TTreePosition : public TAssignable {
    LV_CLASS(TTreePosition)
    LV_SETTING(QString, Path, QString())
    LV_SETTING(QString, Bookmark, QString())
public:
    TTreePosition() = default;
    bool IsEmpty() const { return m_Path.isEmpty(); }
    void Clear();
};

class TTreeBookmarks : public TStoredStyle {
    LV_CLASS(TTreeBookmarks)
    LV_SETTING_OBJECT(TTreePosition, Home, false)
    LV_SETTING_OBJECT(TTreePosition, LastMark, false)
public:
    explicit TTreeBookmarks(TComponent *owner = nullptr) : TStoredStyle(owner) {}
    void Clear();
};

class TDataTreeSetup : public TControlInfo {
    LV_CLASS(TDataTreeSetup)
    LV_SETTING_OBJECT(TTreeBookmarks, Bookmarks, false)
    LV_SETTING(bool, ShowTree, true)
    LV_SETTING(TColor, TreeColor, clSilver)
    LV_SETTING(bool, RestorePos, false)
    LV_SETTING(bool, RawRefresh, false)
    LV_SETTING(bool, ShowButtons, true)
    LV_SETTING(bool, ShowPicture, true)
    LV_SETTING(bool, ShowToolTip, true)
    LV_SETTING(bool, AutoCollapse, false)
    LV_SETTING(TNumeration, Numeration, numNone)
    LV_SETTING(QString, NumSep, QStringLiteral(")"))
public:
    explicit TDataTreeSetup(TComponent *owner = nullptr) : TControlInfo(owner) {}
    /// "\" when empty.
    QString PathSep() const;
    void SetPathSep(const QString &value) { m_pathSep = value; }

private:
    bool IsNumSepStored() const { return m_NumSep != QLatin1String(")"); }
    bool IsPathSepStored() const { return PathSep() != QLatin1String("\\"); }
    QString m_pathSep;
};

class TBarSetup : public TAssignable {
    LV_CLASS(TBarSetup)
    LV_SETTING(qint32, Index, 0)
    LV_SETTING(qint32, Width, 0)
    LV_SETTING(bool, Break, true)
    LV_SETTING(bool, Visible, true)
public:
    TBarSetup() = default;
};

class TJumpBarStyle : public TBarSetup {
    LV_CLASS(TJumpBarStyle)
public:
    TJumpBarStyle() { SetIndex(2); }
};

class TStatusSetup : public TAssignable {
    LV_CLASS(TStatusSetup)
    LV_SETTING(bool, Visible, true)
    LV_SETTING(bool, ShowRecCount, false)
    LV_SETTING(TDataPathShow, DataPathShow, dpsFolders)
public:
    TStatusSetup() = default;
};

class TFolderBarSetup : public TAssignable {
    LV_CLASS(TFolderBarSetup)
    LV_SETTING_NOTIFY(TColor, Color, cl3DLight)
    LV_SETTING(bool, Visible, false)
    LV_SETTING_NOTIFY(bool, TabStop, false)
public:
    TFolderBarSetup() = default;
};

class TBottomBarSetup : public TAssignable {
    LV_CLASS(TBottomBarSetup)
    LV_SETTING(bool, Visible, false)
public:
    TBottomBarSetup() = default;
};

class TTabsetSetup : public TAssignable {
    LV_CLASS(TTabsetSetup)
    LV_SETTING(bool, Visible, false)
public:
    TTabsetSetup() = default;
};

class TBookTabSetup : public TAssignable {
    LV_CLASS(TBookTabSetup)
    LV_SETTING(TTabPosition, Position, tpTop)
public:
    TBookTabSetup() = default;
};

class TVCIStyle : public TAssignable {
    LV_CLASS(TVCIStyle)
    LV_SETTING(TVCIGadgets, Gadgets, {})
public:
    TVCIStyle() = default;
};

class TFieldDecor : public TControlInfo {
    LV_CLASS(TFieldDecor)
    LV_SETTING(qint32, Width, 0)
    LV_SETTING_OBJECT(TFontInfo, TitleFont, false)
    LV_SETTING(TColor, TitleColor, clBtnFace)
public:
    explicit TFieldDecor(TComponent *owner = nullptr) : TControlInfo(owner) {}
};

class TColumnStyle : public TFieldDecor {
    LV_CLASS(TColumnStyle)
    LV_SETTING(bool, ReadOnly, false)
public:
    explicit TColumnStyle(TComponent *owner = nullptr) : TFieldDecor(owner) {}
};

class TFieldWinStyle : public TFieldDecor {
    LV_CLASS(TFieldWinStyle)
    LV_SETTING(qint32, Height, 0)
    LV_SETTING(bool, HideTitle, false)
    LV_SETTING(bool, TitleOpaque, false)
public:
    explicit TFieldWinStyle(TComponent *owner = nullptr) : TFieldDecor(owner) {}
    bool FitPage() const { return m_fitPage; }
    /// Switching it on (owner present and not loading) zeroes Width and Height.
    void SetFitPage(bool value);

private:
    bool m_fitPage = false;
};

class TComboBoxStyle : public TStoredStyle {
    LV_CLASS(TComboBoxStyle)
public:
    explicit TComboBoxStyle(TComponent *owner = nullptr) : TStoredStyle(owner) {}
    qint32 DropDownCount() const { return m_dropDownCount; }
    /// Clamped to 2..32.
    void SetDropDownCount(qint32 value);

private:
    qint32 m_dropDownCount = 7;
};

class TDlgShortCut : public TAssignable {
    LV_CLASS(TDlgShortCut)
    LV_SETTING(QString, DoIt, QStringLiteral("Ctrl+Enter"))
    LV_SETTING(QString, Apply, QStringLiteral("Shift+Enter"))
public:
    TDlgShortCut() = default;

private:
    bool IsDoItStored() const { return m_DoIt != QLatin1String("Ctrl+Enter"); }
    bool IsApplyStored() const { return m_Apply != QLatin1String("Shift+Enter"); }
};

class TKeyboardLayout : public TAssignable {
    LV_CLASS(TKeyboardLayout)
    LV_SETTING_OBJECT(TDlgShortCut, Shortcuts, false)
    LV_SETTING(bool, Initialize, true)
    LV_SETTING(bool, AutoChange, false)
public:
    TKeyboardLayout() = default;
};

class TCalendarStyle : public TControlInfo {
    LV_CLASS(TCalendarStyle)
    LV_SETTING_OBJECT(TFontInfo, WeekFont, true)
    LV_SETTING_OBJECT(TTrailFont, TrailFont, true)
    LV_SETTING_OBJECT(TFontInfo, TitleFont, true)
    LV_SETTING_NOTIFY(TColor, WeekColor, clBtnFace)
    LV_SETTING_NOTIFY(TColor, FixedColor, clBtnFace)
    LV_SETTING_NOTIFY(bool, WeekNumbers, false)
public:
    explicit TCalendarStyle(TComponent *owner = nullptr) : TControlInfo(owner) {}
};

class TConcatenator : public TAssignable {
    LV_CLASS(TConcatenator)
    LV_SETTING(bool, Enabled, false)
    LV_SETTING(QString, Separator, QStringLiteral(", "))
public:
    TConcatenator() = default;

private:
    bool IsSeparatorStored() const { return m_Separator != QLatin1String(", "); }
};

class TNodeAutomation : public TAssignable {
    LV_CLASS(TNodeAutomation)
    LV_SETTING(TDataCascading, DataCascading, {})
public:
    TNodeAutomation() = default;
};

/// Nothing when target and source are the same; a missing or empty source, or one that fits
/// into size by size, is copied; a larger one is drawn stretched into size by size pixels.
/// A non-empty result of more than 8 bits per pixel is reduced to 8.
void AssignSizedGlyph(TBitmap *target, TBitmap *source, int size);

/// Two parallel lists of objects (components paired with property descriptions).
class TDualList {
public:
    void Add(TObject *first, TObject *second);
    void Clear();
    int Count() const { return int(m_first.size()); }
    TObject *First(int index) const { return m_first.at(index); }
    TObject *Second(int index) const { return m_second.at(index); }

private:
    QList<TObject *> m_first;
    QList<TObject *> m_second;
};

// ---- Alarm time patterns of timed tasks ---------------------------------------------------------

/// The day part of a pattern line ("d/..." a day of the week 1 Sunday..7 Saturday, "DD/..."
/// the day of the month with "?" wildcards; no "/" matches every day).
bool MatchAlarmDay(const QString &line, TDateTime now);
/// The time part (after "/", or the whole line): "?" takes the character of now ("HH:MM:SS");
/// matches when today at that time is later than previous and not later than now. A time that
/// does not convert raises EConvertError.
bool MatchAlarmTime(const QString &line, TDateTime previous, TDateTime now);
/// Any line matches both parts; an empty list always fires.
bool MatchAlarmPolicy(const QStringList &lines, TDateTime previous, TDateTime now);
