#pragma once
// Field and index definitions: the structure a data set or a cursor reports, as collections
// that stream with the data sets that publish them.

#include "platform/db/field_types.h"
#include "platform/classes/collection.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class TFieldDefs;

/// One column definition: name, type, size (characters for strings, bytes for byte fields,
/// scale for BCD), precision, attributes, and for a nested data set its child definitions.
/// An item of TFieldDefs; a copy made on its own belongs to no collection.
class TFieldDef : public TCollectionItem {
    LV_CLASS(TFieldDef)

public:
    explicit TFieldDef(TCollection *collection = nullptr);
    TFieldDef(const TFieldDef &other);
    TFieldDef &operator=(const TFieldDef &other);
    ~TFieldDef() override;
    void Assign(TPersistent *source) override;
    QString DisplayName() const override { return Name; }

    QString Name;
    TFieldType DataType = ftUnknown;
    int Size = 0;
    int Precision = 0;
    TFieldAttributes Attributes;
    /// Position of the field among the data set's fields, 1-based; 0 when not placed yet.
    int FieldNo = 0;

    bool Required() const { return Attributes.Contains(faRequired); }
    void SetRequired(bool value);
    bool ReadOnly() const { return Attributes.Contains(faReadonly); }
    void SetReadOnly(bool value);
    /// The definitions of a nested data set's (or ADT's) fields; created on first use.
    TFieldDefs &ChildDefs();
    const TFieldDefs *ChildDefsIfAny() const { return m_children.get(); }
    bool HasChildDefs() const;

private:
    TFieldDefs *ChildDefsProp() const { return &const_cast<TFieldDef *>(this)->ChildDefs(); }
    void SetChildDefsProp(TFieldDefs *value);
    std::unique_ptr<TFieldDefs> m_children;
};

/// An ordered list of field definitions; names are unique without regard to case. A
/// collection (streamed as one property value) with value semantics: copies are deep and
/// keep their own owner.
class TFieldDefs : public TOwnedCollection {
    LV_CLASS(TFieldDefs)

public:
    TFieldDefs();
    explicit TFieldDefs(TPersistent *owner);
    TFieldDefs(const TFieldDefs &other);
    TFieldDefs &operator=(const TFieldDefs &other);

    TFieldDef &Items(int index) { return *static_cast<TFieldDef *>(TCollection::Items(index)); }
    const TFieldDef &Items(int index) const
    {
        return *static_cast<TFieldDef *>(TCollection::Items(index));
    }
    TFieldDef &operator[](int index) { return Items(index); }
    const TFieldDef &operator[](int index) const { return Items(index); }

    /// Adds a definition; raises EDatabaseError "Duplicate field name 'X'" for a name in use
    /// and "Invalid field size" for a negative size.
    TFieldDef &Add(const QString &name, TFieldType type, int size = 0, bool required = false);
    /// Adds a copy of a definition (same checks as Add).
    TFieldDef &AddFieldDef(const TFieldDef &def);
    int IndexOf(const QString &name) const;
    /// nullptr when no definition has that name.
    TFieldDef *Find(const QString &name);
    const TFieldDef *Find(const QString &name) const;
    /// Raises EDatabaseError "Field 'X' not found" when absent.
    TFieldDef &Get(const QString &name);
    bool operator==(const TFieldDefs &other) const;

protected:
    void Update(TCollectionItem *item) override;
};

/// One index: a name, the ";"-separated fields it sorts by, options, and which of its
/// fields sort descending or without regard to case (`DescFields`, `CaseInsFields`; empty
/// lists with ixDescending / ixCaseInsensitive mean all fields).
class TIndexDef : public TCollectionItem {
    LV_CLASS(TIndexDef)

public:
    explicit TIndexDef(TCollection *collection = nullptr);
    TIndexDef(const TIndexDef &other);
    TIndexDef &operator=(const TIndexDef &other);
    void Assign(TPersistent *source) override;
    QString DisplayName() const override { return Name; }

    QString Name;
    QString Fields;
    TIndexOptions Options;
    QString DescFields;
    QString CaseInsFields;
    QString Source;
};

/// An ordered list of index definitions; names are unique without regard to case. A
/// collection with value semantics, as TFieldDefs.
class TIndexDefs : public TOwnedCollection {
    LV_CLASS(TIndexDefs)

public:
    TIndexDefs();
    explicit TIndexDefs(TPersistent *owner);
    TIndexDefs(const TIndexDefs &other);
    TIndexDefs &operator=(const TIndexDefs &other);

    TIndexDef &Items(int index) { return *static_cast<TIndexDef *>(TCollection::Items(index)); }
    const TIndexDef &Items(int index) const
    {
        return *static_cast<TIndexDef *>(TCollection::Items(index));
    }
    TIndexDef &operator[](int index) { return Items(index); }
    const TIndexDef &operator[](int index) const { return Items(index); }
    /// Raises EDatabaseError "Duplicate index name 'X'" for a name in use.
    TIndexDef &Add(const QString &name, const QString &fields, TIndexOptions options = {});
    int IndexOf(const QString &name) const;
    TIndexDef *Find(const QString &name);
    const TIndexDef *Find(const QString &name) const;
    /// The first index whose field list equals `fields` (";"-separated, case-sensitive names
    /// when `caseSensitive`); nullptr when none.
    const TIndexDef *FindIndexForFields(const QString &fields, bool caseSensitive = false) const;
    /// The first index marked ixPrimary; nullptr when none.
    const TIndexDef *FindPrimary() const;
};

/// Splits a field list at ";" (the separator of key and index field lists), trimming names
/// and dropping empty entries.
QStringList SplitFieldNames(const QString &fields);
