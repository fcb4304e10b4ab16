#pragma once
// The look of a node (its Style, and a data node's ChildStyle for the nodes made below it):
// tree colours and glyphs, grids, roster, record form, search, head bar, record edit dialogs,
// task bar and tool menu links.

#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/settings.h"
#include "platform/classes/collection.h"

#include <QList>
#include <QString>
#include <memory>

class TField;
class TProTask;
class TProtoNode;

enum TTreeFetch { fchAll, fchRecord };
LV_DECLARE_ENUM(TTreeFetch);
enum TSFAction { sfaNothing, sfaPrompt, sfaInsert, sfaEdit };
LV_DECLARE_ENUM(TSFAction);
enum TSSAction { ssaNothing, ssaDoIt, ssaApply, ssaEdit, ssaExpand, ssaExpandIns };
LV_DECLARE_ENUM(TSSAction);
enum TSrchAutomation { saNone, saAutoComplete, saIncremental };
LV_DECLARE_ENUM(TSrchAutomation);
enum TSearchEffect { sefColorAnimation, sefJumpOut };
LV_DECLARE_ENUM(TSearchEffect);
LV_DECLARE_SET(TSearchEffects, TSearchEffect);
enum TNodeStyleOption { nsoSilent };
LV_DECLARE_ENUM(TNodeStyleOption);
LV_DECLARE_SET(TNodeStyleOptions, TNodeStyleOption);

/// How the data tree shows the node's rows.
class TTreeInfo : public TOwnedAssignable {
    LV_CLASS(TTreeInfo)
    LV_SETTING(bool, AllRow, false)
    LV_SETTING(bool, UseColor, false)
    LV_SETTING(TColor, RowColor, clWhite)
    LV_SETTING(TColor, FontColor, 0)

public:
    explicit TTreeInfo(TProtected *owner = nullptr) : TOwnedAssignable(owner) {}
    TTreeFetch Fetch() const { return m_fetch; }
    /// A change outside streaming makes the node send code 43 (its tree is rebuilt).
    void SetFetch(TTreeFetch value);

private:
    TTreeFetch m_fetch = fchAll;
};

/// The text bar above a node's data.
class TNodeHeadBar : public TStoredStyle {
    LV_CLASS(TNodeHeadBar)
    LV_SETTING(bool, Enabled, false)
    LV_SETTING(QString, DisplayFormat, QString())
    LV_SETTING(bool, HiddenNodes, false)
public:
    explicit TNodeHeadBar(TComponent *owner = nullptr) : TStoredStyle(owner) {}
};

/// The incremental search of a node: the fields searched and what happens on a hit or a miss.
class TLocatorSetup : public TAssignable {
    LV_CLASS(TLocatorSetup)
    LV_SETTING(qint32, SearchDelay, 350)
    LV_SETTING(TSFAction, SFAction, sfaPrompt)
    LV_SETTING(TSSAction, SSAction, ssaNothing)
    LV_SETTING(TSrchAutomation, Automation, saAutoComplete)
    LV_SETTING(TSearchEffects, Effects, TSearchEffects({sefColorAnimation, sefJumpOut}))

public:
    explicit TLocatorSetup(TProtoNode *node = nullptr) : m_node(node) {}
    /// The resolved fields' names joined by ";" when any are resolved, else the stored text.
    QString SearchFields() const;
    /// A change is stored and resolved against the node's data set; when every name is found
    /// the text becomes the normalised list.
    void SetSearchFields(const QString &value);
    /// Resolves first when there is a text but no field; true when fields are resolved.
    bool HasSearchFields();
    bool IsIncremental() const { return Automation() == saIncremental; }
    /// Not incremental, and either sefJumpOut or an edit or expand action on success.
    bool LeavesOnSuccess() const;
    /// Copies this setup into the locator of every other node of the bus.
    void ApplyToAllNodes();

private:
    bool Resolve();
    bool IsSearchFieldsStored() const { return !SearchFields().isEmpty(); }
    TProtoNode *m_node;
    QString m_searchFields;
    QList<TField *> m_fields;
};

/// One named grid setup of a node.
class TGridInfoItem : public TCollectionItem {
    LV_CLASS(TGridInfoItem)

public:
    explicit TGridInfoItem(TCollection *collection);
    ~TGridInfoItem() override;
    QString Name() const { return m_name; }
    /// An empty name stores "Default".
    void SetName(const QString &value);
    TGridSetup *Grid() const { return m_grid.get(); }
    void SetGrid(TGridSetup *value) { m_grid->Assign(value); }
    QString DisplayName() const override { return m_name; }
    void Assign(TPersistent *source) override;

private:
    QString m_name = QStringLiteral("Default");
    std::unique_ptr<TGridSetup> m_grid;
};

/// The named grid setups of a node.
class TGridInfoList : public TOwnedCollection {
    LV_CLASS(TGridInfoList)

public:
    explicit TGridInfoList(TComponent *owner = nullptr);
    TComponent *OwnerComponent() const { return m_ownerComponent; }
    TGridInfoItem *Item(int index) const { return static_cast<TGridInfoItem *>(Items(index)); }
    /// The setup of that name (any case; an empty name means "Default"); null when none.
    TGridSetup *FindGrid(const QString &name) const;
    /// The setup of that name, added first when missing.
    TGridSetup *GridForName(const QString &name);
    /// Deletes the entry of that name; false when there is none.
    bool DeleteGrid(const QString &name);
    /// Copies setup into the entry of that name (added when missing), which keeps its own
    /// navigator settings. Nothing when setup is that entry.
    void StoreGrid(const QString &name, TGridSetup *setup);
    /// Copies only the navigator settings of setup into the entry of that name.
    void StoreNavigator(const QString &name, TGridSetup *setup);

private:
    TGridInfoItem *FindItem(const QString &name) const;
    TComponent *m_ownerComponent;
};

/// The look of a node.
class TNodeStyle : public TAssignable {
    LV_CLASS(TNodeStyle)
    LV_SETTING(TNodeStyleOptions, Options, {})
    LV_SETTING(QString, KeyboardLayout, QString())
    LV_SETTING(bool, ExpandInNewWindow, false)

public:
    explicit TNodeStyle(TProtoNode *node = nullptr);
    ~TNodeStyle() override;

    TProtoNode *Node() const { return m_node; }
    // The parts are made when first asked for (read, streamed or assigned): a node whose
    // style keeps its defaults holds none of them.
    TOSKInfo *OSK() const;
    void SetOSK(TOSKInfo *value) { OSK()->Assign(value); }
    TVCIStyle *VCI() const;
    void SetVCI(TVCIStyle *value) { VCI()->Assign(value); }
    TTreeInfo *Tree() const;
    void SetTree(TTreeInfo *value) { Tree()->Assign(value); }
    TFormSetup *Form() const;
    void SetForm(TFormSetup *value) { Form()->Assign(value); }
    TRosterSetup *Roster() const;
    void SetRoster(TRosterSetup *value) { Roster()->Assign(value); }
    TFilterSetup *Filter() const;
    void SetFilter(TFilterSetup *value) { Filter()->Assign(value); }
    TNodeHeadBar *HeadBar() const;
    void SetHeadBar(TNodeHeadBar *value) { HeadBar()->Assign(value); }
    TLocatorSetup *Locator() const;
    void SetLocator(TLocatorSetup *value) { Locator()->Assign(value); }
    TBitmap *Glyph() const;
    void SetGlyph(TBitmap *value);
    TBitmap *Glyph32() const;
    /// Sized to 32; outside streaming the node sends code 5.
    void SetGlyph32(TBitmap *value);
    TBitmap *GlyphLeaf() const;
    void SetGlyphLeaf(TBitmap *value);
    TBitmap *GlyphOpen() const;
    void SetGlyphOpen(TBitmap *value);
    TDialogInfo *FieldMenu() const;
    void SetFieldMenu(TDialogInfo *value) { FieldMenu()->Assign(value); }
    TFieldStyle *ChildField() const;
    void SetChildField(TFieldStyle *value) { ChildField()->Assign(value); }
    TEditDialogInfo *InsDialog() const;
    void SetInsDialog(TEditDialogInfo *value) { InsDialog()->Assign(value); }
    TEditDialogInfo *EditDialog() const;
    void SetEditDialog(TEditDialogInfo *value) { EditDialog()->Assign(value); }
    TEditDialogInfo *InfoDialog() const;
    void SetInfoDialog(TEditDialogInfo *value) { InfoDialog()->Assign(value); }
    TSharpGridSetup *SharpGrid() const;
    void SetSharpGrid(TSharpGridSetup *value) { SharpGrid()->Assign(value); }
    TNodeAutomation *Automation() const;
    void SetAutomation(TNodeAutomation *value) { Automation()->Assign(value); }
    TGridInfoList *Grids() const;
    void SetGrids(TGridInfoList *value) { Grids()->Assign(value); }
    TWizardDialog *GroupDialog() const;
    void SetGroupDialog(TWizardDialog *value) { GroupDialog()->Assign(value); }
    /// The group dialog when it was made, else null (nothing is made).
    TWizardDialog *GroupDialogIfMade() const { return m_groupDialog.get(); }
    TTaskCollection *TaskBar() const;
    void SetTaskBar(TTaskCollection *value) { TaskBar()->Assign(value); }
    TTaskCollection *ToolMenu() const;
    void SetToolMenu(TTaskCollection *value) { ToolMenu()->Assign(value); }
    /// The task bar and the tool menu when they were made (each may be null).
    TTaskCollection *TaskBarIfMade() const { return m_taskBar.get(); }
    TTaskCollection *ToolMenuIfMade() const { return m_toolMenu.get(); }
    /// The colours of the node's rows by rules over its fields.
    TColorScheme *ColorScheme() const;
    void SetColorScheme(TColorScheme *value);

    /// The grid setup named "DetailGrid".
    TGridSetup *DetailGrid() { return Grids()->GridForName(QStringLiteral("DetailGrid")); }
    /// Null when Glyph and GlyphOpen are both empty; else the first non-empty one of Glyph then
    /// GlyphOpen (plainFirst) or of GlyphOpen then Glyph.
    TBitmap *PickGlyph(bool plainFirst) const;
    /// The tasks linked in TaskBar and ToolMenu, with their chained tasks.
    void CollectTasks(QList<TProTask *> &list);
    /// The record edit dialog settings for insert, edit or view.
    TEditDialogInfo *DialogFor(bool insert, bool readOnly) const;

private:
    // A part never asked for holds its defaults: it is not streamed, and writing the style (a
    // save, the content hash) makes none.
    template <auto Member>
    bool IsMade() const
    {
        return (this->*Member) != nullptr;
    }
    bool IsNodeStreaming() const;
    bool IsGridsStored() const { return m_grids && m_grids->Count() > 0; }
    bool IsTaskBarStored() const;
    bool IsToolMenuStored() const;
    bool IsColorSchemeStored() const;

    TProtoNode *m_node;
    mutable std::unique_ptr<TOSKInfo> m_osk;
    mutable std::unique_ptr<TVCIStyle> m_vci;
    mutable std::unique_ptr<TTreeInfo> m_tree;
    mutable std::unique_ptr<TFormSetup> m_form;
    mutable std::unique_ptr<TRosterSetup> m_roster;
    mutable std::unique_ptr<TFilterSetup> m_filter;
    mutable std::unique_ptr<TNodeHeadBar> m_headBar;
    mutable std::unique_ptr<TLocatorSetup> m_locator;
    mutable std::unique_ptr<TBitmap> m_glyph;
    mutable std::unique_ptr<TBitmap> m_glyph32;
    mutable std::unique_ptr<TBitmap> m_glyphLeaf;
    mutable std::unique_ptr<TBitmap> m_glyphOpen;
    mutable std::unique_ptr<TDialogInfo> m_fieldMenu;
    mutable std::unique_ptr<TFieldStyle> m_childField;
    mutable std::unique_ptr<TEditDialogInfo> m_insDialog;
    mutable std::unique_ptr<TEditDialogInfo> m_editDialog;
    mutable std::unique_ptr<TEditDialogInfo> m_infoDialog;
    mutable std::unique_ptr<TSharpGridSetup> m_sharpGrid;
    mutable std::unique_ptr<TNodeAutomation> m_automation;
    mutable std::unique_ptr<TGridInfoList> m_grids;
    mutable std::unique_ptr<TWizardDialog> m_groupDialog;
    mutable std::unique_ptr<TTaskCollection> m_taskBar;
    mutable std::unique_ptr<TTaskCollection> m_toolMenu;
    mutable std::unique_ptr<TColorScheme> m_colorScheme;
};

/// Registers the node style classes for streaming.
void RegisterNodeStyleClasses();
