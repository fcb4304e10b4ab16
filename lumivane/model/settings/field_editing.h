#pragma once
// What a field extension keeps besides its rights: how a field is typed in and offered
// (TFieldEditor with its character filter TInputFilter), how it is shown (TFieldStyle), and the
// per-field undo and redo store (TFieldUndo). The settings objects are published by the
// extensions and saved with the bus.

#include "lumivane/model/settings/settings.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <memory>

class TDataNode;
class TField;
class TFieldExt;
class TGraphic;
class TPlainExt;
class TProtected;

enum TFieldEditKind { fekDataAware, fekAutoList, fekSimple };
LV_DECLARE_ENUM(TFieldEditKind);

/// The characters a field accepts while it is typed into.
class TInputFilter : public TAssignable {
    LV_CLASS(TInputFilter)
    LV_SETTING(bool, StopList, false)
    LV_SETTING(QString, Chars, QString())

public:
    TInputFilter() = default;
    /// True for empty Chars; with StopList true when the character is not in Chars, else when
    /// it is.
    bool Accepts(QChar character) const;
};

/// The base of field editors: the owning plain extension and ManualInput.
class TBaseEditor : public TPersistent {
    LV_CLASS(TBaseEditor)

public:
    explicit TBaseEditor(TPlainExt *extension = nullptr) : m_extension(extension) {}
    TPlainExt *Extension() const { return m_extension; }
    bool ManualInput() const { return m_manualInput; }
    void SetManualInput(bool value) { m_manualInput = value; }
    /// Copies ManualInput from another editor.
    void Assign(TPersistent *source) override;

private:
    TPlainExt *m_extension;
    bool m_manualInput = true;
};

/// The Editor of a plain field extension: pick list, defaults, input rules, prefix and suffix,
/// look-up node.
class TFieldEditor : public TBaseEditor {
    LV_CLASS(TFieldEditor)
    LV_SETTING(TDefaultParam, DefaultParam, prmNone)
    LV_SETTING(TFieldEditKind, Kind, fekDataAware)
    LV_SETTING(TStrCharCase, CharCase, ccNormal)
    LV_SETTING(bool, Constrained, false)
    LV_SETTING(bool, AutoComplete, true)
    LV_SETTING(bool, DefaultFixed, false)
    LV_SETTING(bool, PrefixOnEdit, false)
    LV_SETTING(bool, SuffixOnEdit, true)
    LV_SETTING(QString, Prefix, QString())
    LV_SETTING(QString, Suffix, QString())
    LV_SETTING(QString, LookupField, QString())
    LV_SETTING(qint32, MaxLength, 0)

public:
    explicit TFieldEditor(TPlainExt *extension = nullptr);
    ~TFieldEditor() override;

    TStrings *Strings() const { return m_strings.get(); }
    void SetStrings(TStrings *value);
    TInputFilter *Filter() const { return m_filter.get(); }
    void SetFilter(TInputFilter *value) { m_filter->Assign(value); }
    const Variant &DefaultValue() const { return m_defaultValue; }
    void SetDefaultValue(const Variant &value) { m_defaultValue = value; }
    TSpaceTyping SpaceTyping() const { return m_spaceTyping; }
    void SetSpaceTyping(TSpaceTyping value) { m_spaceTyping = value; }
    TDataNode *LookupNode() const { return m_lookupNode; }
    /// A change clears LookupField unless the extension is streaming.
    void SetLookupNode(TDataNode *node);
    /// The look-up node's field named LookupField, or null.
    TField *LookupFieldObject() const;
    /// The display label of LookupFieldObject ("" when none).
    QString LookupFieldLabel() const;
    /// LookupField becomes the name of the look-up data set's field with that label ("" when
    /// none).
    void SetLookupFieldLabel(const QString &label);
    bool HasLookup() const { return m_lookupNode && !LookupField().isEmpty(); }

    /// Copies the editor settings (not Filter, CharCase, SpaceTyping, AutoComplete); the
    /// look-up only between extensions of the same bus.
    void Assign(TPersistent *source) override;
    /// Tells the extension whether its pick list is a list of name=value pairs.
    void StringsChanged();
    /// Forgets the look-up node (it is being freed).
    void ForgetLookupNode() { m_lookupNode = nullptr; }

private:
    std::unique_ptr<TStringList> m_strings = std::make_unique<TStringList>();
    std::unique_ptr<TInputFilter> m_filter = std::make_unique<TInputFilter>();
    Variant m_defaultValue;
    TSpaceTyping m_spaceTyping = TSpaceTyping{sptTrimLeft, sptTrimRight, sptShrink};
    TDataNode *m_lookupNode = nullptr;
};

class TColorScheme;

/// The look of a field: grid column, the browse, insert and edit windows, its combo box and the
/// colour scheme of its cells.
class TFieldStyle : public TAssignable {
    LV_CLASS(TFieldStyle)

public:
    explicit TFieldStyle(TComponent *owner = nullptr);
    ~TFieldStyle() override;

    TColumnStyle *Column() const { return m_column.get(); }
    void SetColumn(TColumnStyle *value) { m_column->Assign(value); }
    TFieldWinStyle *Window() const { return m_window.get(); }
    void SetWindow(TFieldWinStyle *value) { m_window->Assign(value); }
    TFieldWinStyle *IWindow() const { return m_iWindow.get(); }
    void SetIWindow(TFieldWinStyle *value) { m_iWindow->Assign(value); }
    TFieldWinStyle *EWindow() const { return m_eWindow.get(); }
    void SetEWindow(TFieldWinStyle *value) { m_eWindow->Assign(value); }
    TComboBoxStyle *ComboBox() const { return m_comboBox.get(); }
    void SetComboBox(TComboBoxStyle *value) { m_comboBox->Assign(value); }
    TColorScheme *ColorScheme() const { return m_colorScheme.get(); }
    void SetColorScheme(TColorScheme *value);

private:
    bool IsColorSchemeStored() const;

    std::unique_ptr<TColumnStyle> m_column;
    std::unique_ptr<TFieldWinStyle> m_window;
    std::unique_ptr<TFieldWinStyle> m_iWindow;
    std::unique_ptr<TFieldWinStyle> m_eWindow;
    std::unique_ptr<TComboBoxStyle> m_comboBox;
    std::unique_ptr<TColorScheme> m_colorScheme;
};

/// The undo and redo store of one field extension: the field's earlier values, replayed on
/// request.
class TFieldUndo {
public:
    explicit TFieldUndo(TFieldExt *extension) : m_extension(extension) {}

    /// Not replaying, the node's data set is active, the Undo right is granted, the field may
    /// be changed now, and the undo (redo) list is not empty.
    bool CanUndo() const { return CanGo(m_undo); }
    bool CanRedo() const { return CanGo(m_redo); }
    bool Replaying() const { return m_replaying; }
    int UndoCount() const { return int(m_undo.size()); }
    int RedoCount() const { return int(m_redo.size()); }

    /// Remembers the value (the field's current value when none is given) for undo; nothing
    /// while replaying or without the Undo right.
    void Push(const QVariant &value) { PushTo(m_undo, &value); }
    void PushCurrent();
    void PushCurrentToRedo();
    /// Remembers a picture field's graphic (in its own file format; null when empty) for undo
    /// or for redo; throws EInvalidGraphic when the graphic cannot be written.
    void PushGraphic(const TGraphic *graphic);
    void PushGraphicToRedo(const TGraphic *graphic);
    /// Copies both lists into another store (its own lists are replaced).
    void AssignTo(TFieldUndo *other) const;
    /// Goes back one value (keepRedo: the current value may be redone).
    void Undo(bool keepRedo);
    /// Goes forward one undone value (keepUndo: the current value may be undone again).
    void Redo(bool keepUndo);
    void Clear();

private:
    bool CanGo(const QList<QVariant> &list) const;
    void PushTo(QList<QVariant> &list, const QVariant *value);
    void PushGraphicTo(QList<QVariant> &list, const TGraphic *graphic);
    void Replay(QList<QVariant> &list);

    TFieldExt *m_extension;
    QList<QVariant> m_undo;
    QList<QVariant> m_redo;
    bool m_replaying = false;
};

/// Registers the field editing settings classes for streaming.
void RegisterFieldEditingClasses();
