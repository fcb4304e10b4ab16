#pragma once
// TDataNode: the table node of a bus. A node of the bus tree that owns one data set (a table,
// a query, a stored procedure or a client data set), takes over the data set's events, keeps
// the filters and update settings the bus file does not carry for the data set, and opens,
// closes and refreshes it. Every engine operation of an open goes through one guarded
// operation that retries refused logins, classifies engine errors and reports them once.

#include "lumivane/model/nodes/node_tree.h"

#include "lumivane/foundation/kestromtyp.h"
#include "platform/db/field_types.h"
#include "platform/rtl/variant.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>

class TClientTable;
class TDataSet;
class TField;
class TFieldDefs;
class TAntihunt;
class TFieldCollection;
class TFieldExt;
class TEditDialogInfo;
class TFieldGroups;
class TFontInfo;
class TFormNavigator;
class TFormStyle;
class TGridSetup;
class TStrings;
class TMyDataSource;
class TMySelector;
class TNodeData;
class TNodeStyle;
class TRowSelector;
struct TSchemeColors;
class EDatabaseError;

/// A row of a data set, to be found again after the data set's filter, order or open changed
/// (its bookmarks may then name other rows): by the values of its index fields, else of its key
/// fields, else by its bookmark.
struct TRowAnchor {
    QString Fields; // ";"-list
    QVariantList Values;
    QByteArray Bookmark;
    bool IsEmpty() const { return Fields.isEmpty() && Bookmark.isEmpty(); }
};

/// A property change the object refused.
LV_DECLARE_EXCEPTION(EPropChangeError, Exception);
/// A records copy stopped at a row that could not be copied; the message names the row.
LV_DECLARE_EXCEPTION(ERecordsCopyError, Exception);

/// The 50 task events of a data node, in their published order.
enum TDataNodeTaskEvent {
    dteOnFull,
    dteOnEmpty,
    dteOnDrag,
    dteOnDrop,
    dteOnEdit,
    dteOnPrint,
    dteOnInsert,
    dteOnDelete,
    dteAfterPost,
    dteAfterEdit,
    dteOnTuneEdit,
    dteBeforeEdit,
    dteBeforePost,
    dteAfterPrint,
    dteBeforePrint,
    dteOnDuplicate,
    dteAfterInsert,
    dteAfterCancel,
    dteAfterDelete,
    dteOnPostError,
    dteAfterScroll,
    dteOnCanInsRec,
    dteOnCanDupRec,
    dteOnTuneInsert,
    dteBeforeInsert,
    dteOnCanEditRec,
    dteAfterPostIns,
    dteBeforeDelete,
    dteAfterRefresh,
    dteBeforeScroll,
    dteOnCascadeIns,
    dteOnGetReadOnly,
    dteBeforePostIns,
    dteBeforeRefresh,
    dteAfterPostEdit,
    dteOnRecordCount,
    dteOnCascadeEdit,
    dteOnMasterScroll,
    dteBeforePostEdit,
    dteOnGetFilterStr,
    dteOnSetFilterStr,
    dteOnFilterChange,
    dteOnCanDeleteRec,
    dteOnDeleteRecord,
    dteOnInsPostError,
    dteOnUpdateRecord,
    dteOnEditPostError,
    dteOnTuneDuplicate,
    dteAfterPostUpdates,
    dteBeforePostUpdates,
    dteCount
};

/// How an open failed (the kinds the guarded operation reports by).
enum TOpenFailure : int {
    ofNone = 0,
    ofLogin = 1,
    ofEngineCode15 = 2,
    ofOther = 3,
    ofException = 4,
    ofCorrupt = 5,
    ofUnknownDatabase = 6,
    ofTableNotFound = 7,
    ofNoTableRights = 8,
    ofUserLimit = 9,
    ofNetDirOsError = 10,
    ofConnection = 11,
    ofNetDirPathMissing = 12,
    ofNetDirAccessDenied = 13,
    ofServerShutdown = 14,
    ofSystem = 15
};

/// The kind of an open failure of a database error (never ofLogin, ofException or ofNone).
TOpenFailure ClassifyOpenError(const EDatabaseError &error);

/// A value carried into a new record: the field's name, its type and the value.
struct TCarriedValue {
    QString Name;
    TFieldType DataType = ftUnknown;
    Variant Value;
};

/// One item of a parsed display format: a field (its display text) or literal text.
struct TLabelItem {
    QString Text;
    TField *Field = nullptr;
};
using TLabelItems = QList<TLabelItem>;

/// The row marks the views keep for a node: the marked bookmarks and the select-all mode.
struct TNodeRowMarks {
    QList<QByteArray> Bookmarks;
    bool AllSelected = false;
};
class TDataNode : public TProtoNode {
    LV_CLASS(TDataNode)

public:
    /// Makes the data source; every reference starts empty.
    explicit TDataNode(TComponent *owner);
    ~TDataNode() override;

    // ---- The data set
    TDataSet *DataSet() const { return m_dataSet; }
    /// Binds the data set: the data source and the node's handlers of its events (nothing for
    /// the current one; in the SQL monitor bus only the reference is kept).
    void SetDataSet(TDataSet *dataSet);
    TMyDataSource *DataSource() const { return m_dataSource; }
    /// Makes a data set of a registered class owned by the node, binds and names it; nothing for
    /// an empty name. An unknown class name raises.
    void CreateDataSetOfClass(const QString &className);
    /// Names the data set (its name, else "Table") uniquely among the bus's components.
    void AssignDataSetName();

    // ---- Published properties
    /// The data settings (rights, delete mode, filters, marks, message lists, update cache).
    TNodeData *Data() const { return m_data.get(); }
    void SetData(TNodeData *value);
    TDataNode *Foliage() const { return m_foliage; }
    void SetFoliage(TDataNode *value);
    TDataNode *ZoomNode() const { return m_zoomNode; }
    void SetZoomNode(TDataNode *value);
    /// The data node whose data source is the master of this node's data set.
    TDataNode *MasterSource() const;
    void SetMasterSource(TDataNode *value);
    TDataNode *CloneSource() const { return m_cloneSource; }
    /// Accepted only for a node whose data set is a client data set; anything else clears it.
    void SetCloneSource(TDataNode *value);
    /// The nested data set field the client table shows, read back from the table.
    QString MasterField() const;
    /// Stores the name; outside streaming makes the nested link.
    void SetMasterField(const QString &value);
    /// The node's key fields (links to its fields).
    TFieldCollection *Anchor() const { return m_anchor.get(); }
    void SetAnchor(TFieldCollection *value);
    bool IsAnchorStored() const;
    bool ShowAuxFields() const { return m_showAuxFields; }
    /// Outside streaming, shows or hides every field marked Aux.
    void SetShowAuxFields(bool value);
    /// The pages of fields of the node's work book.
    TFieldGroups *WorkBook() const { return m_workBook.get(); }
    void SetWorkBook(TFieldGroups *value);
    bool IsWorkBookStored() const;
    TAntihunt *Antihunt() const { return m_antihunt.get(); }
    void SetAntihunt(TAntihunt *value);
    QString TempFilter() const { return m_tempFilter; }
    /// A changed text is stored and the filters are applied again.
    void SetTempFilter(const QString &value);

    /// The style given to nodes created below this one.
    TNodeStyle *ChildStyle() const { return m_childStyle.get(); }
    void SetChildStyle(TNodeStyle *value);

    TProTask *DataTask(TDataNodeTaskEvent event) const { return m_dataTasks[event]; }
    /// Refuses OnUpdateRecord for a data set that has an update object.
    void SetDataTask(TDataNodeTaskEvent event, TProTask *task);
    template <int E>
    TProTask *DataTaskGetter() const
    {
        return m_dataTasks[E];
    }
    template <int E>
    void DataTaskSetter(TProTask *task)
    {
        SetDataTask(TDataNodeTaskEvent(E), task);
    }

    // Values the node keeps for its data set and streams as hidden values.
    bool ReadOnlyWish() const { return m_readOnlyWish; }
    void SetReadOnlyWish(bool value) { m_readOnlyWish = value; }
    QString UserFilter() const { return m_userFilter; }
    /// A changed text is stored; while the user filter is on the filters are applied again.
    void SetUserFilter(const QString &value);
    bool UserFilterOn() const { return m_userFilterOn; }
    void SetUserFilterOn(bool value) { m_userFilterOn = value; }
    QString RawFilter() const { return m_rawFilter; }
    /// An empty raw filter clears the filter state too.
    void SetRawFilter(const QString &value);
    QString FilterState() const { return m_filterState; }
    void SetFilterState(const QString &value) { m_filterState = value; }

    // ---- Opening, closing, refreshing
    /// Nothing when open, opening, closing or not ready; otherwise the data set opens inside
    /// the guarded operation (a clone source first for a clone), then all rows are fetched when
    /// asked. Failures are reported, never raised (except in the configuration bus).
    void Open() override;
    /// Nothing while closing; closes the child nodes (last first), then the data set.
    void Close() override;
    bool IsOpen() const override;
    bool IsReady() const override;
    /// The data set's state when ready, else dsInactive.
    int GetDataState() const;
    bool IsEmpty() const;
    bool HasData() const { return !IsEmpty(); }
    bool IsBrowsing() const;
    void DisableControls();
    /// Enables until the data set's controls are enabled.
    virtual void EnableControls();
    /// Closes and reopens the node keeping its place, with controls disabled.
    void Refresh() override;
    /// Refreshes by the data set's kind: in place for tables and client data sets, by
    /// reopening for the others.
    void Requery() override { DoRequery(true); }
    /// The quiet requery: a table is re-read keeping the cursor, a query only marks the node
    /// for a refresh when it is next entered.
    void RefreshTree() { DoRequery(false); }
    bool CanRefresh() const override;
    /// The last open (or table refresh) took more than 10000 ms.
    bool IsSlowToOpen() const { return m_openDuration > 10000; }
    double OpenDuration() const { return m_openDuration; }
    bool RefreshPending() const { return m_refreshPending; }
    void SetRefreshPending(bool value) { m_refreshPending = value; }
    /// Reads the field definitions inside the guarded operation.
    void UpdateFieldDefs();
    /// Opens a closed node whose data set names something it can open.
    void OpenIfUnbuilt();
    void RememberPosition();
    /// Goes back to the remembered row; false when it is gone.
    bool RestorePosition();
    /// The current row of the open data set; empty when there is none.
    TRowAnchor AnchorCurrentRow() const;
    /// Goes to the anchored row among the rows the data set shows; false when it is not there.
    bool GotoAnchor(const TRowAnchor &anchor);
    /// Runs an engine operation with login retries and error classification; never raises
    /// (except in the configuration bus). Answers the failure kind (ofNone on success).
    TOpenFailure GuardedDataSetOp(const std::function<void()> &operation);
    /// The reopen bracket's steps.
    void CloseForReopen() override;
    void OpenAfterReopen() override;

    // ---- Field extensions: one per field, in field order
    const QList<TFieldExt *> &FieldExts() const { return m_fieldExts; }
    /// The extension of the field, or null.
    TFieldExt *FindFieldExt(const TField *field) const;
    /// The extension whose field has that name (any case), or null.
    TFieldExt *FindFieldExtByName(const QString &name) const;
    /// Makes an extension of the class for the field: owned and listed by the node, the
    /// editor's manual input switched off when asked, the field and the extension named when
    /// the field has no name and the data set keeps persistent fields, the display width capped
    /// at 64; then loaded. A failing step frees the extension again.
    TFieldExt *CreateFieldExt(TClass extClass, TField *field, bool manualInput);
    /// CreateFieldExt with the kind that fits the field's class.
    TFieldExt *CreateFieldExtFor(TField *field);
    /// Every field without an extension gets one; without a data set every extension goes.
    void CreateMissingFieldExts();
    /// Frees every extension.
    void FreeFieldExts();
    /// Used by the extensions as they join and leave the node.
    void ListFieldExt(TFieldExt *ext);
    void UnlistFieldExt(TFieldExt *ext);

    // ---- Field management (field_ext_manage.cpp)
    /// Agile nodes list nodes as records; their string fields always get TStrExt.
    virtual bool IsAgileNode() const { return false; }
    /// The data set keeps no persistent fields (default fields, or none while closed).
    bool UsesDefaultFields() const;
    /// Removes the field and its extension (unless forced, the extension's Remove right is
    /// required: message 50035); with cleanUp everything that refers to the field forgets it.
    void RemoveFieldExt(TFieldExt *ext, bool force, bool cleanUp);
    /// Index names, detail links, dependent fields, other nodes' look-ups, the display formats
    /// and the label field forget the removed field.
    void ForgetRemovedField(bool calculated, const QString &name);
    /// Every plain extension of this node that looks up field name in node loses its look-up.
    void ClearLookupsTo(TDataNode *node, const QString &name);
    /// Brings the persistent fields in line with the table's columns: changed types get a new
    /// field class, sizes and attributes follow, fields whose column is gone are removed, new
    /// columns get fields. When no data field of the node is among the columns read (another
    /// table, or the columns could not be read) nothing is removed and the mismatch is
    /// reported; answers false then.
    bool SyncPersistentFields();
    /// Puts a field of another class in place of the extension's field, keeping its name,
    /// place, label, key membership and the extension's settings; the new extension.
    TFieldExt *ReplaceFieldClass(TFieldExt *ext, TClass fieldClass, bool force);
    /// Every field definition that has a type and no field yet gets a persistent field, then
    /// every field its extension.
    void AddMissingFields();
    /// Turns default fields into persistent ones (Design right required); false when refused.
    bool MakeFieldsPersistent();
    /// A new calculated, read-only field of the class, named and labelled uniquely after the
    /// class name; null when the node is not ready.
    TField *AddComputedField(TClass fieldClass, int size);
    /// A new visible persistent field of the class with the name, size and calculated flag,
    /// with its extension (default fields become persistent first); null when the node is not
    /// ready or the Design right is refused.
    TFieldExt *AddNewField(TClass fieldClass, const QString &fieldName, int size, bool calculated);
    /// base ("F" when empty), else "base_1", "base_2", ... until no field bears it.
    QString UniqueFieldName(const QString &base) const;
    /// "FieldName=DisplayLabel" lines of every field.
    QStringList GetFieldLabels() const;
    /// Every field named in lines with a non-empty value takes it as its label.
    void ApplyFieldLabels(const QStringList &lines);
    /// This node's labels go to every other data node of the bus.
    void ShareFieldLabels();
    /// Every field labelled oldLabel (any case) gets newLabel.
    void RenameLabel(const QString &oldLabel, const QString &newLabel);
    /// The node's tasks, then each field extension's.
    /// Its own tasks, those of its style's colour scheme and those of its field extensions.
    void GetTasks(QList<TProTask *> &list) override;
    /// The colours the style's colour scheme gives the current record (over the given ones);
    /// false without a matching rule.
    bool GetSchemeColors(TSchemeColors &colors);
    /// The node's subtree, then for every look-up of a field editor into a node not listed
    /// yet, that node's references.
    void GetReferencedNodes(QList<TProtoNode *> &list) override;
    /// The node itself (once), then the data nodes below it.
    void GetDataNodes(QList<TDataNode *> &list) override;
    /// The fields, in data set order, with an extension whose View right is granted (or the bus
    /// in design mode); only of the given types when any are given; only editable ones, ones
    /// whose extension accepts tasks, or visible ones when asked.
    QList<TField *> GetFieldsOfKinds(const QList<TFieldType> &types, bool visibleOnly, bool forTask,
                                     bool editableOnly) const;
    /// One line per field of GetFieldsOfKinds: the name padded to the longest name plus one,
    /// a tab, and the type's name ("String(40)" for strings).
    void GetFieldListText(TStrings &list) const;
    /// The data set look-ups of ext read (none when not ready): the look-up copy when made;
    /// the node's own data set when the node is hidden or ext fills its own list; else a new
    /// copy over the same table, so that looking up does not move the node's cursor.
    TDataSet *GetLookupDataSet(TFieldExt *ext);
    /// The look-up data set of ext's look-up node, else of this node, opened when closed.
    TDataSet *OpenLookupDataSet(TFieldExt *ext);
    /// Frees the look-up copy unless it is the node's own data set.
    void FreeLookupCopy();
    void ResetDisplayWidths();
    bool HasVisibleAux() const;
    /// "label - text" per Aux field, joined by CR LF; empty when closed.
    QString GetAuxText() const;
    void ShowAllFields();
    int BlobFieldCount() const;
    int GraphicFieldCount() const;
    TField *FirstGraphicField() const;

    // ---- Record labels and table names (data_node_labels.cpp)
    /// Deletes the name from a "+"-separated display format, and the literal text item in
    /// front of it (the one after it when it was first); false when the name was not there.
    bool RemoveFromDisplayFormat(const QString &name, QString &format) const;
    /// The item names a field of the data set (else it is literal text).
    bool IsFieldItem(const QString &item) const;
    /// A new item list for the "+"-separated format into items (an empty format leaves none);
    /// the first field the items name, or null.
    TField *ParseDisplayFormat(const QString &format, std::unique_ptr<TLabelItems> &items) const;
    /// The items' texts joined: a field's display text (a BLOB's brief text), literal text with
    /// "<\n>" made a line break when lineBreaks; the record caption without items.
    QString ComposeLabel(const TLabelItems *items, bool lineBreaks);
    /// The composed record label format (no line breaks), else the record caption; the
    /// DisplayLabel while the data set is inactive.
    virtual QString GetRecordLabel();
    /// The composed head bar format (with line breaks), else the record label; the DisplayLabel
    /// while closed; then the OnHeadBarText task's answer to the text when it is set.
    QString GetHeadBarText();
    /// The record's short text for messages: empty when closed; the label field's text, else
    /// the first display field's text, else "[field label]", else "[node label]".
    QString GetRecordCaption();
    /// The text of the field the user works in, else the record label.
    QString GetCurrentCaption();
    /// The format ("%s - %s" when empty) filled with the DisplayLabel and the state word.
    QString FormatStateCaption(const QString &format = QString());
    /// The label field's extension (prepared on demand), or null.
    TFieldExt *GetLabelField();
    QString GetLabelFieldName();
    /// The roster's field when it names a field (a stale name is cleared), else the label field.
    virtual QString GetRosterField();
    /// The roster's image field when it names a field (cleared otherwise), else the first
    /// graphic field.
    virtual QString GetRosterImageField();
    /// A non-empty name of a field of the data set.
    bool HasField(const QString &name) const;
    /// Drops the parsed formats and the label field (at close and when fields go).
    void ForgetLabels();

    /// The data set's table (a clone's source's), trimmed; empty without a data set.
    QString GetTableName() const;
    /// The data set's database or alias name, else the table's folder; without ":" marks and
    /// any trailing path delimiter.
    QString GetDatabaseName() const;
    bool IsAliasPath() const { return GetTableName().startsWith(QLatin1Char(':')); }
    /// A file data set's table name; else the table in its database (a table named with a
    /// folder stands as it is).
    QString GetTablePath() const;
    /// A query's table name; a table file in a database folder as a full file name; else
    /// ":database:table"; empty without a database name.
    virtual QString GetQualifiedTableName() const;
    /// Lower-case "crc_guid_file" naming the node's stored view settings.
    QString GetProfileKey() const;
    /// "minihelp" with the table path's extension, in the table's folder.
    virtual QString GetMiniHelpFile() const;
    /// A query's SQL text, else empty.
    QString GetSQLText() const;
    /// The FROM aliases of the data set's SQL, the database name, and those of the nodes its
    /// look-up fields read, each once.
    void CollectDatabaseNames(TStrings &list);
    /// Gives the data set the new database name when oldName is "*" or the node's database
    /// name (any case); true when it did.
    bool ReplaceDatabaseName(const QString &oldName, const QString &newName);
    /// Gives the data set the new table name when oldName is "*", its table name or file name
    /// (any case) and it is not a nested client table; true when it did.
    bool ReplaceTableName(const QString &oldName, const QString &newName);
    void SetDatabaseNameOfDataSet(const QString &name);
    void SetTableNameOfDataSet(const QString &name);

    // ---- View settings by state (data_node_labels.cpp)
    /// The form style for the current state (Edit, Insert, else Browse).
    TFormStyle *GetFormStyle();
    /// The form style for a state; Browse when the node is not ready.
    TFormStyle *GetFormStyleFor(int state);
    /// InsertNavigator while inserting, else EditNavigator.
    TFormNavigator *GetFormNavigator();
    /// InsDialog while inserting, EditDialog in another edit state, else InfoDialog.
    TEditDialogInfo *GetEditDialogInfo();
    /// Not shutting down, not being destroyed, and no idle lock or exit under way.
    bool EscapeRulesApply() const;
    bool OmitListEsc();
    bool OmitDlgEsc();
    bool GridOmitDlgEsc(TGridSetup *grid);
    bool GridOmitListEsc(TGridSetup *grid);
    /// The grid navigator moves after an edit (insert or edit motions).
    bool GridMotion(TGridSetup *grid);
    /// The tallest column font of the field styles unless the grid joins its fonts; else the
    /// grid's own font.
    TFontInfo *GetGridFont(TGridSetup *grid);
    /// The table name test of the main window's offers: a nested client table asks the node
    /// of its root data set.
    bool HasTableName();
    bool CanOfferFieldCommands();
    bool CanUseMarkList();
    bool CanUseBriefcase();
    /// Every other data node of the bus takes this node's form style for the current state
    /// (and BoldSelect), form navigator, or grid setup.
    void ShareFormStyle();
    void ShareFormNavigator();
    void ShareGridSetup(TGridSetup *grid);

    // ---- Record defaults, pattern book and test records (data_node_patterns.cpp)
    /// Some field extension has a default value or a default parameter.
    bool HasRecordDefaults() const;
    /// Records may be inserted and some field extension accepts a default.
    virtual bool AnyFieldAcceptsDefault();
    /// Records may be inserted and some field extension has an editable value.
    virtual bool AnyFieldEditable();
    /// Not the SQL monitor bus, defaults and edits accepted, and the record form is built here:
    /// the insert task (else the edit task) is none, a handbook without URL or a wizard with such
    /// a handbook page.
    bool CanWritePatterns();
    /// Every field takes its current value as its default; where patterns can be written, the
    /// current record (or every marked row) is kept as a sample in the pattern book unless an
    /// equal sample is there.
    void SetRecordDefaults();
    /// Every default that is not fixed is cleared.
    void ClearRecordDefaults();
    /// CRC-32 (8 hex digits) of "%d[%d]" of each field definition's type and size; cached
    /// until the node closes.
    QString GetStructureSignature();
    /// In the drafts folder: prefix + CRC-32 of the signature and the table paths (the
    /// master's too) + suffix; empty when the node is not ready or the folder is missing.
    QString GetPatternFileName(const QString &prefix, const QString &suffix);
    QString GetPatternBaseName() { return GetPatternFileName(QStringLiteral("p_"), QString()); }
    /// Patterns can be written and the pattern book's ".xml" file exists.
    bool HasPatternFile();
    /// Deletes the pattern book's ".zqm" and ".xml" files.
    void DeletePatternFiles();
    /// Every field definition of the client data file has one of this node with the same name,
    /// type and size (read through node's client table hooks); false when it cannot be read.
    bool MatchesClientFile(TDataNode *node, const QString &fileName);
    /// A client table over the file for target (owned by it; none: the caller frees it): only
    /// the file name when the file matches the structure, else definitions copied from the
    /// node (editable fields only without allFields) and a new empty file when there is no
    /// target. isNew tells whether the structure was made new. Null without a file name.
    TClientTable *MakeClientTableCopy(TDataNode *target, const QString &fileName, bool allFields,
                                      bool &isNew);
    /// Starts the test data generator for count records (nothing for 0 or less).
    void GenerateTestRecords(int count);
    /// The pattern book's ".zqm" bus: the existing one when its ".xml" file matches the
    /// structure, else a new bus titled title that shows the samples (visible fields only, no
    /// editing), saved there. Without a pattern base name the ".zqm" name of the empty base.
    QString GetPatternBusPath(const QString &title);
    /// Runs a one-shot handbook over the pattern book that fills the current record from the
    /// chosen sample (every field that accepts a default).
    void PickFromPatternBook();

    // ---- Key fields and labels
    /// The Anchor fields; else the field of the first unique extension; else the fields of the first primary or unique
    /// index (empty when one of them is missing).
    QList<TField *> GetKeyFields() const;
    bool HasKeyFields() const { return !GetKeyFields().isEmpty(); }
    QString GetKeyFieldNames() const;
    /// The Anchor links exactly the fields the text names (split at CR, LF, "," and ";"),
    /// in that order; names the data set lacks are dropped. An empty text clears it.
    void SetKeyFields(const QString &text);
    /// Whether the field may serve as a key or link field: 0, else the number of the message
    /// that refuses it (those of SortRefusal: a link field must be one the data set can order
    /// its rows by).
    int LinkTest(const TField *field) const { return SortRefusal(field); }
    /// The AsString values of the key fields joined by ";".
    QString GetKeyValuesText() const;
    /// The field is the only field of the first primary or unique index.
    bool IsSoleKeyField(const TField *field) const;
    /// The trimmed text (caption 189 when empty) numbered "%s(%d)" until no other field of
    /// the data set bears it as its label.
    QString UniqueFieldLabel(const QString &text, const TField *field) const;
    /// Removes the record's line from the remarks of every extension.
    virtual void ForgetRecord(const QString &keyText);

    TDataNode *AsDataNode() override { return this; }
    /// Also the work book (when it has pages), the key fields (same bus or newer release) and
    /// the field extension settings.
    void AssignSettings(TProtoNode *source) override;

    // ---- Master, detail and clone links; cached updates
    TDataNode *GetDataMaster() const;
    void RelinkMaster();
    void PruneMasterFields();
    void PruneListProperty(const QString &propName, bool master);
    QString GetMasterFields() const;
    void SetMasterFields(const QString &value);
    void LinkNested();
    void ReadLinkFields();
    const QList<TField *> &MasterLinkFields() const { return m_masterLinkFields; }
    const QList<TField *> &DetailLinkFields() const { return m_detailLinkFields; }
    void ReadDetailNodes();
    void GetDetailNodes(QList<TDataNode *> &list, bool visibleOnly);
    bool HasVisibleDetails();
    bool AnyDetailHasData();
    TDataSet *FindDetailDataSet(const QString &name);
    bool HasMasterLink() const;
    bool SharesDataWith(const TProtoNode *other) const;
    bool IsCloneOfMaster() const;
    TDataNode *FindCloneChild() const;
    bool CanAddLevel() const;
    void CheckMasterKeys();
    virtual bool IsFileDataSet() const;
    bool GetCachedUpdates() const;
    void SetCachedUpdates(bool value);
    bool NeedsCachedUpdates() const;
    bool SupportsCachedUpdates() const;
    bool HasPendingUpdates() const;
    void ApplyUpdates();
    bool ApplyWhenCacheFull();
    void CancelUpdates();
    int GetUpdateStatus() const;
    /// Binds the update handling of the data set as the node's tasks and update object ask.
    void SetUpdateHandling(TDataSet *dataSet);
    void ApplyCacheSetting();
    /// The triggers of the node's refresh rule that the record operations consult.
    TRefreshTriggers RefreshTriggers() const;
    void SetRefreshTriggers(TRefreshTriggers value);
    bool RefreshByRule(TRefreshTrigger trigger) const;
    bool RefreshAfterChange(TRefreshTrigger editTrigger, TRefreshTrigger insertTrigger) const;
    /// The refresh after a post, after a cancel at the last edit level, and after a delete.
    void RefreshAfterPost();
    void RefreshAfterDelete();

    // ---- Filters, marks and quick search
    bool ApplyFilters();
    bool IsFiltered() const;
    void DropEmptyFilter();
    bool IsQuickFiltered() const;
    bool AnyFilterActive() const;
    bool ClearFilters();
    void SetUserFilterActive(bool value);
    void MergeUserFilter() override;
    QString GetKeyFilter();
    void SetKeyFilter(bool on);
    QString KeyFilterPart() const { return m_keyFilter; }
    QString FieldFilterPart() const { return m_fieldFilter; }
    void SetFieldFilter(const QString &text);
    void ToggleFieldFilter(const QString &text);
    int AddMark();
    bool GotoMark(int index);
    QString GetMarkFilter() const;
    void TakeKeyFilterFrom(TDataNode *other);
    void SetTemporaryFilter(const QString &text);
    void RestoreFilter();
    QString BuildSearchCondition(const QString &text, bool fieldFilter);
    bool QuickSearch(const QString &text, int mode);
    bool QuickSearchFirst(const QString &text) { return QuickSearch(text, 0); }
    bool QuickSearchPrior(const QString &text) { return QuickSearch(text, 1); }
    bool QuickSearchNext(const QString &text) { return QuickSearch(text, 2); }
    bool QuickSearchLast(const QString &text) { return QuickSearch(text, 3); }

    // ---- Record editing and posting
    void DoEdit(bool force);
    void DoInsert(bool force);
    void DoDuplicate();
    void EditIfTask();
    void InsertIfTask();
    void StartInsert();
    void StartEdit();
    void EndEdit(bool apply);
    void ApplyEdits();
    void CancelEdits();
    void AppendBlank(bool post);
    bool AddRecord(const QList<QPair<QString, Variant>> &values);
    void PostPendingEdit();
    int EditLevel() const { return m_editLevel; }
    int LastEditState() const { return m_lastEditState; }
    bool InEditFlag() const { return m_inEdit; }
    bool InEditMode() const;
    bool IsInserting() const;
    bool IsModifiedInEdit() const;
    QString GetErrorText(const std::exception &error) const;
    void StoreDuplicateValues();
    void SetCarriedValue(TField *field, const Variant &value);
    void SetCarriedValues(const QList<TCarriedValue> &values);
    void DropCarriedValues();
    bool HasCarriedValues() const { return m_hasCarried; }
    const QList<TCarriedValue> &CarriedValues() const { return m_carried; }
    bool GetReadOnly() const override;
    void SetReadOnly(bool value);
    void SetRightsReadOnly(bool value);
    virtual bool CanChangeReadOnly() const;
    void CascadeEdit();
    void CascadeInsert();
    /// Lets the user pick a task from the bus's task list; true when a change was confirmed.
    bool ChooseTaskFromList(const QString &caption, const QList<TProTask *> &leaveOut,
                            bool emptyEntry, TProTask *current, TProTask *&chosen);
    bool ChooseActionTask(bool insert);
    bool ChooseCascadeTask(bool insert);

    // ---- Deletion and action tests
    virtual void DeleteRecords(bool confirmed);
    void DeleteCurrent();
    void DeleteByTask();
    void UnlinkRecord();
    bool DeleteSelected();
    void DeleteAllRows();
    /// The marked rows (an inverted selection is listed row by row) and the select-all mode.
    TNodeRowMarks RowMarks();
    bool IsWritable() const;
    virtual bool EditAllowedByTasks() const;
    bool InsertAllowedByTasks() const;
    bool DuplicateAllowedByTasks() const;
    virtual bool DeleteAllowedByTasks() const;
    bool CanEditRecord() const;
    virtual bool CanEdit() const;
    bool CanMassEdit() const;
    bool CanInsert() const;
    bool CanInsertRecords() const;
    bool CanMassInsert() const;
    bool CanDuplicate() const;
    bool CanDelete();
    bool MarkedDeleteIsSafe();
    bool CanExport() const;
    bool CanDrop() const;
    bool CanChangeBooks() const;
    bool CanChangeGuide();
    bool CanChooseCascadeTask() const;
    bool HasRecordAction() const;
    bool ExpandTest() const;
    bool IsTerminal() const;
    bool CanShare() const;

    // ---- Row selection, navigation and bookmarks
    /// The marked rows: bookmarks of the node's data set in record order.
    TRowSelector *RowSelector() const { return m_selector.get(); }
    int SelectedCount() const;
    /// Open and exactly one marked row.
    bool SingleSelected() const;
    /// Open and at least one marked row.
    bool HasMarkedRows() const;
    bool AllSelected() const { return m_selectAll != 0; }
    /// Open and marked rows or select-all.
    bool HasSelectedRows() const;
    /// Open and more than one marked row or select-all.
    bool MultiSelected() const;
    /// Browsing, has rows and select-all is off.
    bool CanSelectAll() const;
    /// Has rows, no marked row and no select-all: actions work on the current row.
    virtual bool IsCurrentRowOnly() const;
    /// Clears the marks and stores the mode (1: every row); announces the selection when rows
    /// had been marked or the mode changed.
    void SetSelectAll(quint8 mode);
    /// Select-all on when the node has rows, else off.
    void SelectAllRows();
    /// Select-all off (and the marks cleared).
    void UnselectAllRows();
    /// Leaves select-all, then marks (flag set) or unmarks the current row.
    void MarkCurrent(bool flag);
    /// With marked rows the selector's inversion flips; without, select-all goes off.
    void InvertSelection();
    /// After a refresh: an empty node leaves select-all, marks of rows that are gone are dropped.
    void CheckSelection();
    /// Grids repaint their marks and the bus's clients hear code 35.
    void AnnounceSelection();
    /// With marked rows: code 26, then the first marked row becomes current; true when it did.
    bool GotoFirstMarked();
    /// The current row's bookmark as text; empty when the node has no rows.
    QString GetBookmarkText() const;
    /// Moves to the row of a bookmark text; false for an empty text or a row that is gone.
    bool GotoBookmarkText(const QString &text);
    /// Opens both nodes and moves to the other node's current row (a clone or a node sharing
    /// the data set).
    bool GotoPositionOf(TDataNode *other);
    /// With rows: 0 first, 1 prior, 2 next, 3 last.
    void Navigate(int mode);
    /// With rows and no edit going on, steps on (back) after an action as `Antihunt` says:
    /// through its marked rows, else to the row that followed (preceded) the edited one.
    void AntihuntStep();
    void AntihuntStepBack();
    /// The next (previous) visible field of a searchable type; the field itself when none.
    TField *NextField(TField *field) const;
    TField *PriorField(TField *field) const;
    bool HasFoliage() const { return m_foliage != nullptr; }
    void SetFoliageHidden(bool hidden);
    bool IsFoliageHidden() const;
    TDataNode *GetHiddenFoliage() const;

    // ---- Sorting
    /// Ready, the Sort right granted, and a query, a client data set or a table without an
    /// index name that the engine orders by any fields.
    virtual bool CanSort() const;
    /// The message number that refuses sorting by the extension's field (50151 calculated,
    /// 50152 BLOB or object, 50154 marked not sortable), else 0.
    int SortRefusal(const TFieldExt *ext) const;
    int SortRefusal(const TField *field) const;
    /// Sorts by the field (null: the field the user works in), or says why it cannot.
    void SortByColumn(TField *field = nullptr);
    /// Sorts by the named field behind the link fields and the required sort, before the key
    /// fields (an empty name: by those alone). Raises EDatabaseError for a name that is no
    /// field of the data set.
    bool SortByField(const QString &fieldName);
    /// The current order as a ";"-list of field names.
    QString GetSortFields() const;
    QString GetIndexFieldNames() const;
    void SetIndexFieldNames(const QString &value);
    /// The link fields, the required sort with the field, then the remaining key fields.
    QString ComposeSortList(const QString &fieldName) const;

    // ---- Export, records copy, printing and script members (data_node_export.cpp,
    // records_copy.cpp)
    /// Opens the node and writes its rows (only the marked ones when rows are marked) to the
    /// file by its extension: ".zqm" saves the node as a bus of its own, ".sql" its SQL text or
    /// table script, ".htm"/".html"/".shtm"/".shtml", ".xls", ".txt" and ".dml" start the export
    /// workers, any other name is a table file for the row-by-row transfer. onDone runs when the
    /// file is written (the workers call it when they end).
    void ExportToFile(const QString &fileName, const std::function<void()> &onDone = {});
    /// Starts the HTML export headed by the caption of the node's master.
    void ExportHtml(const QString &fileName, const std::function<void()> &onDone = {});
    /// Starts the spreadsheet table export through the office program.
    void ExportExcelTable(TComponent *owner);
    /// The caption of the master that heads an HTML export: a data master's record label, the
    /// bus title for the root folder, any other master's display label.
    QString MasterCaption() const;
    /// A node of the same name in bus under parent, labelled title, over a client table copy of
    /// this node in fileName: the fields (only those with an editable value without allFields)
    /// with their extensions' settings, the key, visibility, style and work book. A new file
    /// is written at once. The new node.
    TDataNode *CopyToBus(TDatabus *bus, TProtoNode *parent, bool allFields, const QString &title,
                         const QString &fileName);
    /// The node's row selection when rows are marked (select-all mode aside), else null.
    TMySelector *MarkedSelection();
    /// Copies the node's rows into the data node of the same name in bus, and for each row the
    /// rows of its detail nodes. The outermost copy is one unit: a row that cannot be copied
    /// leaves every target as it was before the copy (its database transaction is rolled back,
    /// its cached or logged changes are undone) and raises ERecordsCopyError naming the row.
    void CopyRecordsTo(TDatabus *bus, const std::function<void()> &progress) override;
    /// Runs BeforePrint, then OnPrint, else asks the bus's clients for a data card (code 48).
    void DoPrint();
    /// Outside an edit state: opens the node and asks the clients to show the record (code 45).
    void ShowRecord();
    /// 0 when closed; the answer of OnRecordCount (0 to start with) when set; else the data
    /// set's record count.
    int GetRecordCount();
    /// The user name of the node's database login: the "USER NAME" of its database component
    /// when set, else the current user name.
    QString GetDBUserName() const;
    /// The members scripts ask of a data node (any case): false for a name it does not know.
    bool EvalScriptMember(const QString &name, const QList<Variant> &args, Variant &result);

    // ---- Streaming
    void GetChildren(const TGetChildProc &proc, TComponent *root) override;
    TComponent *GetChildOwner() override { return this; }
    void ReadState(TReader *reader) override;
    void Loaded() override;
    void DefineProperties(TFiler *filer) override;
    void Notification(TComponent *component, TOperation operation) override;

private:
    void BindEvents();
    void BindClientTable(TClientTable *table);
    /// A database name relative to the bus ($DocPath$) as a path; any other name as it is.
    QString ExpandDatabaseName(const QString &name) const;
    void DoRequery(bool loud);
    void RunTask(TDataNodeTaskEvent event);
    void AfterRefreshTasks();
    /// The look-up copy reads the rows again too (opened when closed).
    void RefreshLookupCopy();
    void ReportOpenFailure(TOpenFailure kind, bool declined, const QString &detail);

protected:
    // Handlers of the data set's events.
    void AfterOpenHandler(TDataSet *dataSet);
    void BeforeCloseHandler(TDataSet *dataSet);
    void BeforeRefreshHandler(TDataSet *dataSet);
    void AfterRefreshHandler(TDataSet *dataSet);
    void AfterEditHandler(TDataSet *dataSet);
    void AfterInsertHandler(TDataSet *dataSet);

private:
    void BeforeOpenHandler(TDataSet *dataSet);
    void WritePatternRow(TClientTable *table, const QList<TFieldExt *> &listed);
    void AfterCloseHandler(TDataSet *dataSet);
    void BeforeScrollHandler(TDataSet *dataSet);
    void AfterScrollHandler(TDataSet *dataSet);
    /// The scroll tasks run unless the bus keeps its selections or the controls are disabled.
    bool ScrollTasksRun(TDataNodeTaskEvent event) const;
    void FieldChangeHandler(TField *field);
    void NewRecordHandler(TDataSet *dataSet);
    void BeforeEditHandler(TDataSet *dataSet);
    void BeforeInsertHandler(TDataSet *dataSet);
    void BeforePostHandler(TDataSet *dataSet);
    void AfterPostHandler(TDataSet *dataSet);
    void PostErrorHandler(TDataSet *dataSet, EDatabaseError &error, TDataAction &action);
    void EditErrorHandler(TDataSet *dataSet, EDatabaseError &error, TDataAction &action);
    void BeforeDeleteHandler(TDataSet *dataSet);
    void AfterDeleteHandler(TDataSet *dataSet);
    void DeleteErrorHandler(TDataSet *dataSet, EDatabaseError &error, TDataAction &action);
    void UpdateRecordBridge(TDataSet *dataSet, TUpdateKind kind, TUpdateAction &action);
    /// Runs a task as the record action in the given mode (2 edit, 3 insert, 1 delete).
    void RunActionTask(TProTask *task, int mode);
    /// A test task's Boolean answer; the null answer counts as nullAnswer.
    bool AskTestTask(TProTask *task, bool nullAnswer) const;
    bool ActionAllowedByTasks(TDataNodeTaskEvent test, TDataNodeTaskEvent action) const;
    bool RunAutoWizard(int state);
    bool InsertsDirectly() const;
    void ApplyCarriedValues();
    bool HasRight(TAccount *account) const;
    void WaitDelay(TAccount *account);
    QString ComposeFilter();
    void ClearMasterMapFields();
    void RestoreCascadeRows();
    /// Extension i goes with field i, extensions without a field last.
    void SortFieldExts();
    /// The table's current column definitions, read through a copy of the data set (a client
    /// data set in memory answers its own); false when they could not be read.
    bool ReadTableFieldDefs(TFieldDefs &defs);
    void RemoveFieldExtInReopen(TFieldExt *ext, bool cleanUp);
    /// A persistent field of the class made for the node's data set.
    TField *CreateField(TClass fieldClass, const QString &fieldName, int size, bool calculated);
    /// A client data set, or a table the engine orders by any fields.
    bool SortsByIndexFields() const;
    void SortQuery(const QString &fieldName);
    void SortByIndexFields(const QString &fieldName);
    /// Raises EDatabaseError for a name that is no field of the data set.
    void CheckSortNames(const QStringList &names) const;
    /// The current row is the anchored one (by key values, else by bookmark).
    bool IsCurrentRow(const TRowAnchor &anchor) const;

    TDataSet *m_dataSet = nullptr;
    TMyDataSource *m_dataSource = nullptr;
    std::unique_ptr<TNodeData> m_data;
    TDataNode *m_foliage = nullptr;
    TDataNode *m_zoomNode = nullptr;
    TDataNode *m_cloneSource = nullptr;
    QString m_masterField;
    bool m_showAuxFields = false;
    QString m_tempFilter;
    TProTask *m_dataTasks[dteCount] = {};
    QList<TFieldExt *> m_fieldExts;
    std::unique_ptr<TFieldCollection> m_anchor;
    std::unique_ptr<TFieldGroups> m_workBook;
    std::unique_ptr<TAntihunt> m_antihunt;
    std::unique_ptr<TRowSelector> m_selector;
    quint8 m_selectAll = 0;
    std::unique_ptr<TNodeStyle> m_childStyle;

    bool m_readOnlyWish = false;
    QString m_userFilter;
    bool m_userFilterOn = false;
    QString m_rawFilter;
    QString m_filterState;

    bool m_refreshPending = false;
    bool m_wasSelected = false;
    TRowAnchor m_remembered;
    QElapsedTimer m_stopwatch;
    double m_openDuration = 0;
    TDateTime m_lastRefreshTime = 0;

    // Record editing.
    int m_editLevel = 0;
    int m_lastEditState = 0;
    bool m_inEdit = false;
    bool m_hasCarried = false;
    QList<TCarriedValue> m_carried;
    // Links.
    QList<TField *> m_masterLinkFields;
    QList<TField *> m_detailLinkFields;
    QList<TDataNode *> m_detailNodes;
    TDataSet *m_updateDataSet = nullptr;
    // Filter parts held at run time.
    QString m_keyFilter;
    QString m_fieldFilter;
    QString m_previousFilter;
    // Detail rows of client tables deleted by a cascade, until the record itself is gone.
    QList<QPair<TDataNode *, QList<QVariantList>>> m_cascadeRows;
    // Record labels: the parsed formats (with the texts they were parsed from) and the label
    // field, kept until the node closes.
    std::unique_ptr<TLabelItems> m_labelItems;
    std::unique_ptr<TLabelItems> m_headBarItems;
    QString m_labelFormat;
    QString m_headBarFormat;
    TFieldExt *m_labelField = nullptr;
    QString m_structureSignature;
    // The look-up copy (or the node's own data set when look-ups read that).
    TDataSet *m_lookupCopy = nullptr;
};

/// Filled by the desktop services: the Up or the Down arrow key is held down.
extern std::function<bool()> ArrowKeyHeldHook;
/// Filled by the views: the field extension the user works in (the bus's current field).
extern std::function<TFieldExt *(TDataNode *node)> NodeCurrentFieldHook;

/// Registers TDataNode for streaming.
void RegisterDataNodeClasses();
