#pragma once
// Colour schemes: rules that colour the rows of a data node or the cells of a field. Each rule
// (TColorItem) holds a background colour, a font colour and font style, and either a task of its
// own (OnCompare) or a list of conditions that is turned into a script and run as a hidden task
// for the current record. The first enabled rule whose test holds gives the colours. A node's
// scheme tests named fields of the node (TDbConditionItem), a field's scheme the field itself
// (TConditionItem).

#include "platform/classes/collection.h"
#include "platform/classes/type_info.h"
#include "platform/graphics/graphics.h"
#include "platform/rtl/variant.h"

#include <QList>
#include <QString>

class TComponent;
class TDatabus;
class TDataNode;
class TField;
class TFieldExt;
class TProTask;
class TColorItem;
class TColorScheme;

/// How a condition joins the ones before it (streamed as _And and _Or).
enum TBoolOperator { boAnd, boOr };
LV_DECLARE_ENUM(TBoolOperator);

/// What a condition tests (streamed as Equal, NotEqual, ... Ends_Text).
enum TComparison {
    cmpEqual,
    cmpNotEqual,
    cmpGreater,
    cmpGreaterOrEqual,
    cmpLess,
    cmpLessOrEqual,
    cmpIsNull,
    cmpIsNotNull,
    cmpIsEmpty,
    cmpIsNotEmpty,
    cmpSameText,
    cmpContainsText,
    cmpStartsText,
    cmpEndsText
};
LV_DECLARE_ENUM(TComparison);

/// One condition of a colour item: the field compared with a constant (or with the expression
/// of a named parameter, "Expr").
class TConditionItem : public TCollectionItem {
    LV_CLASS(TConditionItem)

public:
    explicit TConditionItem(TCollection *collection = nullptr);

    Variant Value() const { return m_value; }
    /// A value that is not unassigned clears the parameter.
    void SetValue(const Variant &value);
    TBoolOperator Operator() const { return m_operator; }
    void SetOperator(TBoolOperator value);
    TComparison Comparison() const { return m_comparison; }
    void SetComparison(TComparison value);
    /// The expression that stands for the value (empty: the value is used).
    QString Expr() const { return m_expr; }
    void SetExpr(const QString &value);

    /// The field tested: the field of the extension that owns the scheme.
    virtual TField *GetField() const;
    /// The script text of the condition (the first of a list has no operator); empty without a
    /// field.
    QString Render(bool first) const;
    /// Forgets a resolved field (the data set was rebuilt).
    virtual void ResetField() {}
    QString DisplayName() const override;
    void Assign(TPersistent *source) override;
    void DefineProperties(TFiler *filer) override;

protected:
    /// The scheme the condition belongs to, or null.
    TColorScheme *Scheme() const;
    void Changed();

private:
    Variant m_value;
    TBoolOperator m_operator = boAnd;
    TComparison m_comparison = cmpEqual;
    QString m_expr;
};

/// A condition on a named field of the node that owns the scheme.
class TDbConditionItem : public TConditionItem {
    LV_CLASS(TDbConditionItem)

public:
    explicit TDbConditionItem(TCollection *collection = nullptr);
    /// The field's display label when the field exists, else the stored name.
    QString DataField() const;
    /// Takes a display label or a field name.
    void SetDataField(const QString &value);
    QString DataFieldName() const { return m_fieldName; }
    TField *GetField() const override;
    void ResetField() override { m_field = nullptr; }
    void Assign(TPersistent *source) override;
    void DefineProperties(TFiler *filer) override;

private:
    QString m_fieldName;
    mutable TField *m_field = nullptr;
};

/// The conditions of a colour item; a change of one of them rebuilds the item's test.
class TPredicateList : public TOwnedCollection {
    LV_CLASS(TPredicateList)

public:
    TPredicateList(TColorItem *item, TClass conditionClass);
    TColorItem *ColorItem() const { return m_item; }
    TConditionItem *Conditions(int index) const
    {
        return static_cast<TConditionItem *>(Items(index));
    }
    /// The script of the conditions joined with blanks (empty ones left out).
    QString Render() const;

protected:
    void Update(TCollectionItem *item) override;

private:
    TColorItem *m_item;
};

/// One rule of a colour scheme.
class TColorItem : public TCollectionItem {
    LV_CLASS(TColorItem)

public:
    explicit TColorItem(TCollection *collection = nullptr);
    /// Frees the generated test task (not while its bus goes: the bus frees it then).
    ~TColorItem() override;

    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value) { m_enabled = value; }
    TColor Color() const { return m_color; }
    void SetColor(TColor value);
    TColor FontColor() const { return m_fontColor; }
    void SetFontColor(TColor value);
    TFontStyles FontStyle() const { return m_fontStyle; }
    void SetFontStyle(TFontStyles value);
    TPredicateList *Predicates() const { return m_predicates; }
    void SetPredicates(TPredicateList *value);
    TProTask *OnCompare() const { return m_onCompare; }
    /// Frees the generated task and rebuilds the item.
    void SetOnCompare(TProTask *task);

    /// The task that tests the item: OnCompare, else the generated one (made when missing).
    TProTask *TestTask();
    TProTask *GeneratedTask() const { return m_generated; }
    /// Rebuilds the generated task's script from the conditions.
    void RebuildScript();
    /// A task goes (compared by address: it may be half destroyed): the item lets go of it.
    void UnlinkTask(TComponent *task);
    TColorScheme *Scheme() const;
    QString DisplayName() const override;
    /// Copies the colours, font style and conditions.
    void Assign(TPersistent *source) override;

private:
    bool IsPredicatesStored() const { return m_predicates->Count() > 0; }
    void FreeGenerated();
    void Changed();

    bool m_enabled = true;
    TColor m_color = clDefault;
    TColor m_fontColor = clDefault;
    TFontStyles m_fontStyle;
    TPredicateList *m_predicates;
    TProTask *m_onCompare = nullptr;
    TProTask *m_generated = nullptr;
    TDatabus *m_taskBus = nullptr;
};

/// The colours of a row or cell: a matching rule replaces the background and font colour unless
/// its own are clDefault, and adds its font style.
struct TSchemeColors {
    TColor Color = clDefault;
    TColor FontColor = clDefault;
    TFontStyles FontStyle;
};

class TColorScheme : public TOwnedCollection {
    LV_CLASS(TColorScheme)

public:
    /// owner: the data node or field extension whose rows or cells the scheme colours;
    /// conditionClass: the class of its conditions.
    TColorScheme(TComponent *owner, TClass conditionClass);
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool value) { m_enabled = value; }
    TComponent *OwnerComponent() const { return m_owner; }
    TClass ConditionClass() const { return m_conditionClass; }
    TColorItem *ColorItems(int index) const { return static_cast<TColorItem *>(Items(index)); }
    /// The data node whose records are tested (the owner, or the extension's node).
    TDataNode *OwnerNode() const;
    /// The owner's field extension, or null for a node's scheme.
    TFieldExt *OwnerExtension() const;

    /// The first enabled item whose test holds for the current record; null when the scheme is
    /// disabled or its node has no data. A test that fails disables its item and the error
    /// passes on.
    TColorItem *FindMatch();
    /// The matching item's colours over the given ones; false without a match.
    bool ApplyMatch(TSchemeColors &colors);
    /// Runs a test for the current record: the task's status display is off, its outcome
    /// preset to false, and the owner (field extension or data node) runs it; the answer is
    /// the outcome as a Boolean.
    bool RunTask(TProTask *task);
    /// Every condition forgets its resolved field.
    void ResetFields();
    /// Drops the node conditions whose field the data set no longer has, and items left
    /// without conditions.
    void Purge();
    /// A task goes: the items that refer to it let go of it.
    void UnlinkTask(TComponent *task);
    /// The OnCompare tasks of the items.
    void CollectTasks(QList<TProTask *> &list) const;
    /// Rebuilds an item's test and repaints the owner's views (not while the owner loads or
    /// goes, or while its bus is not alive).
    void UpdateItem(TColorItem *item);

protected:
    void Update(TCollectionItem *item) override;

private:
    bool CanUpdate() const;

    TComponent *m_owner;
    TClass m_conditionClass;
    bool m_enabled = true;
};

/// Registers the colour scheme classes for streaming.
void RegisterColorSchemeClasses();
