#pragma once
// TFieldExt: the extension that accompanies every field of a data node. It adds to the field
// what the bus needs: rights per field, a look, value checks, an undo and redo store, per-record
// remarks, optional scrambled (enciphered) storage, the conversion of typed text into stored
// values, and thirteen field events that run tasks. The extension is owned by its data node and
// streamed after the node's fields; the node binds extension i to field i after reading. The
// typed kinds (field_ext_kinds.h) add the conversions of each kind of field.

#include "lumivane/model/settings/unique.h"
#include "platform/db/field_types.h"
#include "platform/rtl/variant.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>

class TDatabus;
class TDataNode;
class TField;
class TFieldPermission;
class TFieldStyle;
class TFieldUndo;
class TFieldWinStyle;
class TProTask;
class TStringList;
class TStrings;
struct TSchemeColors;

enum TAutoGenMode { agNone, agAutoInc, agDefault };
LV_DECLARE_ENUM(TAutoGenMode);

/// The thirteen field events, in their published order.
enum TFieldTaskEvent {
    fteOnFill,
    fteOnClear,
    fteOnClick,
    fteOnLoad,
    fteOnAutoInc,
    fteOnGetText,
    fteOnSetText,
    fteOnExplore,
    fteAfterUndo,
    fteAfterRedo,
    fteOnHandBook,
    fteOnGetDefVal,
    fteOnGetHandBook,
    fteCount
};

/// The text shown for a field whose text task failed (and in place of unreadable values).
inline const QString kFieldErrorText = QStringLiteral("<<ERROR>>");
/// The text shown for a field whose text task cannot run.
inline const QString kFieldUnknownText = QStringLiteral("<<\?\?\?\?\?>>");

class TFieldExt : public TProtected {
    LV_CLASS(TFieldExt)

public:
    /// Owner: the data node. Makes the permission, remarks and style.
    explicit TFieldExt(TComponent *owner);
    /// Frees the undo store and the parts; the bus frees the tasks this extension possesses.
    ~TFieldExt() override;

    // ---- Published properties
    TFieldPermission *Permission() const { return m_permission.get(); }
    void SetPermission(TFieldPermission *value);
    bool Aux() const { return m_aux; }
    void SetAux(bool value) { m_aux = value; }
    TField *Field() const { return m_field; }
    /// Unhooks the old field's OnChange and clears the values; hooks the new one (not in an
    /// agile node).
    virtual void SetField(TField *field);
    QString Hint() const { return m_hint; }
    void SetHint(const QString &value) { m_hint = value; }
    virtual TFieldStyle *GetStyle() const { return m_style.get(); }
    void SetStyle(TFieldStyle *value);
    TStrings *Remarks() const;
    void SetRemarks(TStrings *value);
    bool Nullable() const { return m_nullable; }
    void SetNullable(bool value) { m_nullable = value; }
    bool PseudoEdit() const { return m_pseudoEdit; }
    void SetPseudoEdit(bool value) { m_pseudoEdit = value; }
    TAutoGenMode AutoGenMode() const { return m_autoGenMode; }
    void SetAutoGenMode(TAutoGenMode value) { m_autoGenMode = value; }
    TProTask *Task(TFieldTaskEvent event) const { return m_tasks[event]; }
    void SetTask(TFieldTaskEvent event, TProTask *task);
    template <int E>
    TProTask *TaskGetter() const
    {
        return m_tasks[E];
    }
    template <int E>
    void TaskSetter(TProTask *task)
    {
        SetTask(TFieldTaskEvent(E), task);
    }
    /// The published name of a field event.
    static QString TaskEventName(TFieldTaskEvent event);

    // ---- Node, bus and streaming
    TDataNode *Node() const { return m_node; }
    /// Leaves the old node's extension list and joins the new one's.
    void SetNode(TDataNode *node);
    TDatabus *Bus() const;
    bool HasParent() const override { return true; }
    TComponent *GetParentComponent() const override { return Owner(); }
    void SetParentComponent(TComponent *parent) override;
    void ReadState(TReader *reader) override;
    /// Applies the permission's expiry rules and hides a field whose View right is not granted.
    void Loaded() override;
    void Notification(TComponent *component, TOperation operation) override;
    void DefineProperties(TFiler *filer) override;
    /// From another extension: CopyFrom; anything else is ignored.
    void Assign(TPersistent *source) override;
    /// Copies tasks (same bus), the style, the field's label and settings.
    virtual void CopyFrom(TFieldExt *source);
    /// Copies settings of another field into this extension's field (full or short set).
    void CopyFieldSettings(bool full, TField *source);
    /// Duplicates field and extension into the node; returns the new extension.
    TFieldExt *CloneTo(TDataNode *node);
    /// Moves the field into the extension's owner when another component owns it.
    void AdoptField();
    /// Names an unnamed field ("F...") and an unnamed extension ("X...").
    void EnsureNames();
    /// Outside streaming, tells the field's views that its properties changed.
    void NotifyFieldChanged();

    // ---- Rights and state
    bool CanView() override;
    bool CanSetup() override;
    bool CanRemove() override;
    /// Fails with 50035 when CanRemove is false.
    void CheckRemove();
    bool CanEdit() const;
    bool CanInsert() const;
    /// By the node's data state: edit -> CanEdit, insert -> CanInsert, else either.
    bool CanModify() const;
    virtual bool IsReadOnly() const;
    virtual bool IsAutoValue() const;
    bool IsDefaultAvailable() const;
    bool IsKeyField() const;
    bool IsUniqueField() const;
    bool IsDetailLinkField() const;
    bool IsCopyableValue() const;
    bool NeedsInsertValue() const;
    virtual bool IsEditableValue() const;
    virtual bool AcceptsDefault() const { return false; }
    virtual bool CanMassEdit() const;
    bool IsRequired() const;
    bool IsBlob() const;
    bool IsGraphic() const;
    bool NodeIsEditing() const;
    bool NodeHasData() const;
    bool HasHandBook() const;
    QString GetHandBookHint() const;
    bool HasExplore() const { return m_tasks[fteOnExplore] != nullptr; }
    bool CanExplore() const;
    bool HasLookupSource() const;
    bool UsesDatePicker() const;
    virtual bool HasEditButton() const;
    /// 0 plain edit, 1 values of the data, 2 button or dialog, 3 look-up list, 4 pick list.
    virtual int GetEditKind() const;
    virtual bool HasPickList() const { return false; }
    virtual bool CanTypeIn() const { return false; }
    virtual bool IsMemo() const { return false; }
    virtual bool IsObjectMedia() const { return false; }
    virtual bool IsRichText() const { return false; }
    virtual bool IsPassword() const { return false; }
    /// The field accepts the character.
    virtual bool IsValidChar(QChar character) const;
    virtual bool NeedsReread() const;
    virtual bool IsDefaultFixed() const { return false; }
    virtual bool HasDefaultParam() const { return false; }
    virtual bool HasDefaultValue() const { return false; }
    virtual TFieldExt *GetLookupFieldExt() const { return nullptr; }
    virtual bool IsAutoComplete() const { return false; }
    virtual bool CanSetupValue() const { return false; }

    // ---- Values
    void ClearValues();
    /// At the start of an edit: the old value is the field's value (editable, not a BLOB).
    void RememberOldValue();
    /// The field's OnChange: follows the bound edit control.
    void OnFieldChange(TField *field);
    Variant OldValue() const;
    Variant NewValue() const { return m_newValue; }
    /// The new value when set, else the field's value.
    Variant GetNewValue() const;
    /// For a BLOB or without an edit control the field's value, else the control's text
    /// converted by TextToValue.
    Variant GetCurrentValue() const;
    bool IsEmptyValue() const;
    bool IsNotEmptyValue() const { return !IsEmptyValue(); }
    /// Sets the field's value inside an edit level of the node.
    void SetValue(const Variant &value);
    /// Runs the task with this extension as sender; its result becomes the value (null clears).
    void FillFromTask(TField *field, TProTask *task);
    /// Whether a typed text may be stored (length, number and time checks).
    bool IsAcceptableText(const QString &text, bool forEditor) const;
    virtual int MaxTextLength() const;
    /// Typed text -> stored text (the base keeps it).
    virtual QString TextToValue(const QString &text) const { return text; }
    virtual bool IsTextComplete(const QString &) const { return true; }
    virtual QString GetFilterCondition(const QString &) const { return QString(); }
    virtual QString GetDisplayText() const;
    virtual qint64 GetDataSize() const { return -1; }
    virtual void CutBlob(qint64) {}
    virtual QString GetFileFilter() const;
    virtual void ApplyDefaultValue() {}
    virtual void ClearDefault() {}
    virtual void TakeDefault() {}
    /// Writes the field's value to a file (BLOB kinds); the base does nothing.
    virtual void SaveToFile(const QString &) {}
    /// Reads the field's value from a file (BLOB kinds); the base does nothing.
    virtual void LoadFromFile(const QString &) {}
    virtual void PrepareLookup();
    QString GetTypeName() const;
    QString GetTypeDescription() const;
    QString GetKey() const;
    void RenameLabel(const QString &text);
    /// Shows the field only when asked and its View right is granted.
    void SetVisible(bool value);
    QString ExpandPath(const QString &text) const;

    // ---- Per-record remarks
    void SetRemark(const QString &text);
    QString GetRemark() const;

    // ---- Scrambled fields
    /// When scrambled and no key is known: Permission.Key, else the user's password. A key
    /// that does not match the field's check value is refused; the field stays read-only
    /// until a right key is given.
    void EnsureScrambleKey();
    bool HasScrambleKey() const { return m_scrambleKeyKnown; }
    bool IsScrambled() const;
    /// The field is scrambled and its key is not known: its values cannot be read or written.
    bool IsLockedScramble() const { return IsScrambled() && !m_scrambleKeyKnown; }
    QString Encipher(const QString &text) const;
    QString Decipher(const QString &text) const;
    /// The stored check value of the scramble key (empty when none was kept yet).
    QString ScrambleCheck() const { return m_scrambleCheck; }

    // ---- Undo and redo
    TFieldUndo *GetUndo();
    bool HasUndo() const { return m_undo != nullptr; }
    bool CanUndo() const;
    bool CanRedo() const;
    void Undo(bool keepRedo);
    void Redo(bool keepUndo);

    // ---- Tasks
    /// OnGetHandBook names the task, else OnHandBook; true when it ended with result 1.
    bool RunHandBook();
    /// Runs a text task (its result cleared first); a task that raises is suspended.
    void RunTextTask(TObject *sender, TProTask *task);
    QString GetTaskText(TField *field);
    /// Runs OnClick when the field is not null; true when it ran.
    virtual bool Click();
    virtual bool CanClick() const;
    /// OnFill or OnClear by the current value.
    void FireFillOrClear();
    virtual void UnlinkTask(TProTask *task);
    /// The tasks the extension refers to.
    /// The tasks of the task events and of the style's colour scheme.
    QList<TProTask *> GetTasks() const;
    /// The colours the style's colour scheme gives the field of the current record (over the
    /// given ones); false without a matching rule.
    bool GetColors(TSchemeColors &colors);

    // ---- Views
    TFieldWinStyle *GetWindowStyle() const;
    /// The edit control showing the field (free-notified) and how to read its text.
    void SetEditControl(TComponent *control, std::function<QString()> text = {});
    TComponent *EditControl() const { return m_editControl; }

    // ---- Script members
    /// "newvalue", "oldvalue", "isempty", "isnotempty", "blobsize", "undo", "redo",
    /// "loadfromfile", "savetofile" (any case); false for any other name.
    bool EvalScriptMember(const QString &name, const QList<Variant> &args, Variant &result);
    /// The file a script names for loadfromfile and savetofile: relative names from the bus
    /// folder; for a bus from outside, nothing out of the bus's folder (EScriptPathRefused).
    QString ScriptFilePath(const QString &fileName) const;

    /// Set by the editor when every pick-list line is a name=value pair.
    void SetPickListMapping(bool value) { m_pickListMapping = value; }
    bool PickListMapping() const { return m_pickListMapping; }

protected:
    /// The field's own text (its text event bypassed).
    QString OwnFieldText(bool display) const;
    /// The text of field without its text event: the extension's own field or a copy of it in a
    /// second data set, which shares the event.
    static QString FieldOwnText(TField *field, bool display);
    /// The field's value as a variant; null without a field.
    Variant FieldValue() const;
    /// The node is inserting a record.
    bool NodeIsInserting() const;
    /// The node is editing (not inserting) a record.
    bool NodeIsEditingRecord() const;

    bool m_pickListMapping = false;
    mutable Variant m_oldValue; // see m_oldHeld
    Variant m_newValue;

private:
    friend class TFieldUndo;
    // The old value as the field held it, while it is not yet read as a variant: every new
    // record takes the old values, few are read.
    mutable QVariant m_oldHeld;
    mutable bool m_oldHeldPending = false;
    QString RunTimeKey() const { return m_runKey; }
    void SetScrambleKey(const QString &key);

    TField *m_field = nullptr;
    TDataNode *m_node = nullptr;
    bool m_aux = false;
    bool m_nullable = true;
    bool m_scrambleKeyKnown = false;
    bool m_pseudoEdit = false;
    std::unique_ptr<TFieldPermission> m_permission;
    std::unique_ptr<TFieldUndo> m_undo;
    QString m_hint;
    std::unique_ptr<TStringList> m_remarks;
    std::unique_ptr<TFieldStyle> m_style;
    TAutoGenMode m_autoGenMode = agNone;
    TProTask *m_tasks[fteCount] = {};
    TComponent *m_editControl = nullptr;
    std::function<QString()> m_editText;
    QString m_runKey;
    QString m_scrambleCheck;
};

/// A script named a file out of the folders of a bus that came from outside.
LV_DECLARE_EXCEPTION(EScriptPathRefused, Exception);

/// A number text the field type takes (integer ranges of the type, or a float with "." or ",").
bool IsValidFieldNumberText(TFieldType type, const QString &text);

/// The extension of any field (through the data node that owns it); null while destroying.
TFieldExt *FieldExtOf(TField *field);
