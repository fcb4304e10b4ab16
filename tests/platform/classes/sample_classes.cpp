/*
 * Implements the sample classes that the tests stream, link and notify, and publishes their
 * properties by name so that a reader can find them. TSampleComponent ties these together: it owns
 * an item collection, follows a linked component through free notifications, and adds two stream
 * entries that are not published properties. RegisterSampleClasses must run before a stream names
 * these classes, and Bytes assembles raw test data.
 */
#include "sample_classes.h"

#include <QVariant>

LV_DEFINE_ENUM(TSampleMode, smNone, smLight, smDark)
LV_DEFINE_ENUM(TSampleOption, soBold, soItalic, soUnderline)
LV_DEFINE_SET(TSampleOptions, TSampleOption)

LV_PUBLISHED(TSampleFont, TPersistent)
{
    c.Prop("Height", &Self::Height, &Self::SetHeight).Default(-11);
    c.Prop("Name", &Self::Name, &Self::SetName).Stored(&Self::IsNameStored);
    c.Prop("Style", &Self::Style, &Self::SetStyle).Default(TSampleOptions{});
}

// Copies the fields directly, without going through the setters. Any other source, null included,
// is left to the base class.
void TSampleFont::Assign(TPersistent *source)
{
    if (auto *f = dynamic_cast<TSampleFont *>(source)) {
        m_height = f->m_height;
        m_name = f->m_name;
        m_style = f->m_style;
        return;
    }
    TPersistent::Assign(source);
}

LV_PUBLISHED(TSampleItem, TCollectionItem)
{
    c.Prop("Caption", &Self::Caption, &Self::Caption);
    c.Prop("Width", &Self::Width, &Self::Width).Default(0);
}

LV_PUBLISHED(TSampleComponent, TComponent)
{
    c.Prop("IntValue", &Self::IntValue, &Self::IntValue);
    c.Prop("Flag", &Self::Flag, &Self::Flag).Default(false);
    c.Prop("Mode", &Self::Mode, &Self::Mode).Default(smNone);
    c.Prop("Options", &Self::Options, &Self::Options).Default(TSampleOptions{});
    c.Prop("Ratio", &Self::Ratio, &Self::Ratio);
    c.Prop("When", &Self::When, &Self::When).As("TDateTime");
    c.Prop("Small", &Self::Small, &Self::Small);
    c.Prop("Text", &Self::Text, &Self::Text);
    c.Prop("Wide", &Self::Wide, &Self::Wide).As("WideString");
    c.Prop("Big", &Self::Big, &Self::Big);
    // The type name given here is the one RegisterSampleClasses looks up to attach the colour
    // names.
    c.Prop("Color", &Self::Color, &Self::Color).As("TSampleColor").Default(0);
    c.Prop("Letter", &Self::Letter, &Self::Letter).Default('A');
    c.Prop("Font", &Self::Font, &Self::SetFont);
    c.Prop("Items", &Self::Items, &Self::SetItems);
    c.Prop("Lines", &Self::Lines, &Self::SetLines);
    c.Prop("Link", &Self::Link, &Self::SetLink);
    c.Prop("OnClick", &Self::OnClick, &Self::OnClick).As("TNotifyEvent");
    c.Prop("Value", &Self::Value, &Self::Value);
    // Publishing the method by name lets a streamed OnClick refer to it.
    c.Method("DoClick", &Self::DoClick);
}

LV_PUBLISHED(TSampleChild, TSampleComponent)
{
    // The base class publishes IntValue without a default; this class gives the inherited property
    // one.
    c.Redeclare("IntValue").Default(7);
    c.Prop("Extra", &Self::Extra, &Self::Extra).Default(5);
}

TSampleComponent::TSampleComponent(TComponent *owner)
    : TComponent(owner),
      m_items(std::make_unique<TOwnedCollection>(this, TSampleItem::StaticClassInfo()))
{}

TSampleComponent::~TSampleComponent()
{
    // Owned components are freed here, while the members and the Notification override still
    // exist. In the base destructor both would already be gone.
    DestroyComponents();
}

// Keeps one rule: a non-null link has this component registered for its free notification. The old
// target is released before the new one is registered, and null just clears the link.
void TSampleComponent::SetLink(TSampleComponent *v)
{
    if (m_link == v) return;
    if (m_link) m_link->RemoveFreeNotification(this);
    m_link = v;
    if (m_link) m_link->FreeNotification(this);
}

void TSampleComponent::GetChildren(const TGetChildProc &proc, TComponent *)
{
    if (!StreamChildren) return;
    for (TComponent *c : ComponentList()) proc(c);
}

void TSampleComponent::Loaded()
{
    TComponent::Loaded();
    ++Loads;
}

void TSampleComponent::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
    // The name is read while the component is still being destroyed, giving entries such as
    // "remove:T".
    Notes << QStringLiteral("%1:%2").arg(operation == opInsert ? QStringLiteral("insert")
                                                               : QStringLiteral("remove"),
                                         component->Name());
    // Assigns the field directly because SetLink would call RemoveFreeNotification on a component
    // that is already going away.
    if (operation == opRemove && component == m_link) m_link = nullptr;
}

void TSampleComponent::DefineProperties(TFiler *filer)
{
    TComponent::DefineProperties(filer);
    auto *ancestor = dynamic_cast<TSampleComponent *>(filer->Ancestor());
    // With an ancestor, a difference decides, so an empty Secret is still written when the
    // ancestor's is "x". Without one, only a non-empty Secret is written.
    const bool hasData = ancestor ? ancestor->Secret != Secret : !Secret.isEmpty();
    filer->DefineProperty(
        QStringLiteral("F32"), [this](TReader *r) { Secret = r->ReadString(); },
        [this](TWriter *w) { w->WriteString(Secret); }, hasData);
    filer->DefineBinaryProperty(
        QStringLiteral("Blob"),
        [this](TStream *s) {
            // ReadBuffer writes straight into the array, so it must have its full size first.
            Blob.resize(s->Size());
            s->ReadBuffer(Blob.data(), Blob.size());
        },
        [this](TStream *s) { s->WriteBuffer(Blob.constData(), Blob.size()); }, !Blob.isEmpty());
}

// An empty list accepts every class; otherwise the class itself must be listed, and a listed base
// class is not enough.
bool TSampleComponent::AcceptsStreamClass(TClass cls) const
{
    return AllowedClasses.isEmpty() || AllowedClasses.contains(cls);
}

void RegisterSampleClasses()
{
    RegisterClasses({TSampleComponent::StaticClassInfo(), TSampleChild::StaticClassInfo(),
                     TSampleItem::StaticClassInfo()});
    // The initialiser of a local static runs once, so repeated calls do not register the colour
    // names again.
    static bool colors = [] {
        RegisterIntegerConsts(FindTypeInfo(QStringLiteral("TSampleColor")),
                              {{QStringLiteral("clBlack"), 0},
                               {QStringLiteral("clRed"), 0xFF},
                               {QStringLiteral("clWhite"), 0xFFFFFF}});
        return true;
    }();
    (void)colors;
}

// Joins the parts without adding lengths or tags: strings as Latin-1, byte arrays unchanged, and
// anything else as the low byte of its integer value. {"TPF0", 2, 5} gives six bytes.
QByteArray Bytes(std::initializer_list<QVariant> parts)
{
    QByteArray out;
    for (const QVariant &p : parts) {
        if (p.typeId() == QMetaType::QString)
            out.append(p.toString().toLatin1());
        else if (p.typeId() == QMetaType::QByteArray)
            out.append(p.toByteArray());
        else
            out.append(char(p.toInt()));
    }
    return out;
}
