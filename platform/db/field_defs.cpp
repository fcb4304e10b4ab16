#include "platform/db/field_defs.h"

#include "platform/db/db_error.h"

void DatabaseError(const QString &message, const QString &componentName)
{
    if (componentName.isEmpty()) throw EDatabaseError(message);
    throw EDatabaseError(componentName + QStringLiteral(": ") + message);
}

// --- TFieldDef ----------------------------------------------------------------------------------

TFieldDef::TFieldDef(TCollection *collection) : TCollectionItem(collection) {}
TFieldDef::~TFieldDef() = default;

TFieldDef::TFieldDef(const TFieldDef &other) : TCollectionItem(nullptr)
{
    *this = other;
}

TFieldDef &TFieldDef::operator=(const TFieldDef &other)
{
    if (this == &other) return *this;
    Name = other.Name;
    DataType = other.DataType;
    Size = other.Size;
    Precision = other.Precision;
    Attributes = other.Attributes;
    FieldNo = other.FieldNo;
    if (other.m_children)
        ChildDefs() = *other.m_children;
    else
        m_children.reset();
    return *this;
}

void TFieldDef::Assign(TPersistent *source)
{
    if (auto *def = dynamic_cast<TFieldDef *>(source)) {
        const int fieldNo = FieldNo;
        *this = *def;
        if (Collection()) FieldNo = fieldNo; // the place in this collection stays
        return;
    }
    TCollectionItem::Assign(source);
}

void TFieldDef::SetRequired(bool value)
{
    if (value)
        Attributes.Include(faRequired);
    else
        Attributes.Exclude(faRequired);
}

void TFieldDef::SetReadOnly(bool value)
{
    if (value)
        Attributes.Include(faReadonly);
    else
        Attributes.Exclude(faReadonly);
}

TFieldDefs &TFieldDef::ChildDefs()
{
    if (!m_children) m_children = std::make_unique<TFieldDefs>(this);
    return *m_children;
}

bool TFieldDef::HasChildDefs() const
{
    return m_children && m_children->Count() > 0;
}

void TFieldDef::SetChildDefsProp(TFieldDefs *value)
{
    if (value)
        ChildDefs() = *value;
    else
        m_children.reset();
}

LV_PUBLISHED(TFieldDef, TCollectionItem)
{
    c.Prop("Name", &Self::Name, &Self::Name);
    c.Prop("Attributes", &Self::Attributes, &Self::Attributes).Default(TFieldAttributes());
    c.Prop("ChildDefs", &Self::ChildDefsProp, &Self::SetChildDefsProp).Stored(&Self::HasChildDefs);
    c.Prop("DataType", &Self::DataType, &Self::DataType).Default(ftUnknown);
    c.Prop("Precision", &Self::Precision, &Self::Precision).Default(0);
    c.Prop("Size", &Self::Size, &Self::Size).Default(0);
}

// --- TFieldDefs ---------------------------------------------------------------------------------

TFieldDefs::TFieldDefs() : TOwnedCollection(nullptr, TFieldDef::StaticClassInfo()) {}
TFieldDefs::TFieldDefs(TPersistent *owner) : TOwnedCollection(owner, TFieldDef::StaticClassInfo())
{}
TFieldDefs::TFieldDefs(const TFieldDefs &other) : TFieldDefs()
{
    *this = other;
}

TFieldDefs &TFieldDefs::operator=(const TFieldDefs &other)
{
    if (this != &other) Assign(const_cast<TFieldDefs *>(&other));
    return *this;
}

LV_PUBLISHED(TFieldDefs, TOwnedCollection) {}

void TFieldDefs::Update(TCollectionItem *)
{
    for (int i = 0; i < Count(); ++i) Items(i).FieldNo = i + 1;
}

TFieldDef &TFieldDefs::Add(const QString &name, TFieldType type, int size, bool required)
{
    TFieldDef def;
    def.Name = name;
    def.DataType = type;
    def.Size = size;
    def.SetRequired(required);
    return AddFieldDef(def);
}

TFieldDef &TFieldDefs::AddFieldDef(const TFieldDef &def)
{
    if (IndexOf(def.Name) >= 0)
        DatabaseError(QStringLiteral("Duplicate field name '%1'").arg(def.Name));
    if (def.Size < 0) DatabaseError(QStringLiteral("Invalid field size"));
    auto *item = static_cast<TFieldDef *>(TCollection::Add());
    item->Assign(const_cast<TFieldDef *>(&def));
    item->FieldNo = Count();
    return *item;
}

int TFieldDefs::IndexOf(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i).Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

TFieldDef *TFieldDefs::Find(const QString &name)
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &Items(i);
}

const TFieldDef *TFieldDefs::Find(const QString &name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &Items(i);
}

TFieldDef &TFieldDefs::Get(const QString &name)
{
    TFieldDef *d = Find(name);
    if (!d) DatabaseError(QStringLiteral("Field '%1' not found").arg(name));
    return *d;
}

bool TFieldDefs::operator==(const TFieldDefs &other) const
{
    if (Count() != other.Count()) return false;
    for (int i = 0; i < Count(); ++i) {
        const TFieldDef &a = Items(i), &b = other.Items(i);
        if (a.Name != b.Name || a.DataType != b.DataType || a.Size != b.Size ||
            a.Precision != b.Precision || a.Attributes != b.Attributes)
            return false;
        bool ac = a.HasChildDefs(), bc = b.HasChildDefs();
        if (ac != bc || (ac && !(*a.ChildDefsIfAny() == *b.ChildDefsIfAny()))) return false;
    }
    return true;
}

// --- TIndexDef ----------------------------------------------------------------------------------

TIndexDef::TIndexDef(TCollection *collection) : TCollectionItem(collection) {}
TIndexDef::TIndexDef(const TIndexDef &other) : TCollectionItem(nullptr)
{
    *this = other;
}

TIndexDef &TIndexDef::operator=(const TIndexDef &other)
{
    if (this == &other) return *this;
    Name = other.Name;
    Fields = other.Fields;
    Options = other.Options;
    DescFields = other.DescFields;
    CaseInsFields = other.CaseInsFields;
    Source = other.Source;
    return *this;
}

void TIndexDef::Assign(TPersistent *source)
{
    if (auto *def = dynamic_cast<TIndexDef *>(source)) {
        *this = *def;
        return;
    }
    TCollectionItem::Assign(source);
}

LV_PUBLISHED(TIndexDef, TCollectionItem)
{
    c.Prop("Name", &Self::Name, &Self::Name);
    c.Prop("CaseInsFields", &Self::CaseInsFields, &Self::CaseInsFields);
    c.Prop("DescFields", &Self::DescFields, &Self::DescFields);
    c.Prop("Fields", &Self::Fields, &Self::Fields);
    c.Prop("Options", &Self::Options, &Self::Options).Default(TIndexOptions());
    c.Prop("Source", &Self::Source, &Self::Source);
}

// --- TIndexDefs ---------------------------------------------------------------------------------

TIndexDefs::TIndexDefs() : TOwnedCollection(nullptr, TIndexDef::StaticClassInfo()) {}
TIndexDefs::TIndexDefs(TPersistent *owner) : TOwnedCollection(owner, TIndexDef::StaticClassInfo())
{}
TIndexDefs::TIndexDefs(const TIndexDefs &other) : TIndexDefs()
{
    *this = other;
}

TIndexDefs &TIndexDefs::operator=(const TIndexDefs &other)
{
    if (this != &other) Assign(const_cast<TIndexDefs *>(&other));
    return *this;
}

LV_PUBLISHED(TIndexDefs, TOwnedCollection) {}

TIndexDef &TIndexDefs::Add(const QString &name, const QString &fields, TIndexOptions options)
{
    if (IndexOf(name) >= 0) DatabaseError(QStringLiteral("Duplicate index name '%1'").arg(name));
    auto *item = static_cast<TIndexDef *>(TCollection::Add());
    item->Name = name;
    item->Fields = fields;
    item->Options = options;
    return *item;
}

int TIndexDefs::IndexOf(const QString &name) const
{
    for (int i = 0; i < Count(); ++i)
        if (Items(i).Name.compare(name, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

TIndexDef *TIndexDefs::Find(const QString &name)
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &Items(i);
}

const TIndexDef *TIndexDefs::Find(const QString &name) const
{
    const int i = IndexOf(name);
    return i < 0 ? nullptr : &Items(i);
}

const TIndexDef *TIndexDefs::FindIndexForFields(const QString &fields, bool caseSensitive) const
{
    const QStringList wanted = SplitFieldNames(fields);
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (int k = 0; k < Count(); ++k) {
        const TIndexDef &d = Items(k);
        const QStringList have = SplitFieldNames(d.Fields);
        if (have.size() != wanted.size()) continue;
        bool same = true;
        for (int i = 0; i < have.size() && same; ++i) same = have[i].compare(wanted[i], cs) == 0;
        if (same) return &d;
    }
    return nullptr;
}

const TIndexDef *TIndexDefs::FindPrimary() const
{
    for (int k = 0; k < Count(); ++k)
        if (Items(k).Options.Contains(ixPrimary)) return &Items(k);
    return nullptr;
}

QStringList SplitFieldNames(const QString &fields)
{
    // One name without blanks around it, the common case: the text itself, not a copy.
    if (!fields.isEmpty() && !fields.contains(QLatin1Char(';')) && !fields.front().isSpace() &&
        !fields.back().isSpace())
        return {fields};
    QStringList out;
    for (const QString &part : fields.split(QLatin1Char(';'))) {
        QString t = part.trimmed();
        if (!t.isEmpty()) out << t;
    }
    return out;
}
