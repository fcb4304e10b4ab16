// Feeds arbitrary bytes to the component stream reader (binary and resource form, with and
// without an error handler that skips what it can) and to both text conversions. Any outcome
// but a crash, a hang or a leak is fine: damaged input must end in an exception of the
// component layer.
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/rtl/strings.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

enum TFuzzKind { fkOne, fkTwo, fkThree };
}
LV_DECLARE_ENUM(TFuzzKind);
LV_DECLARE_SET(TFuzzKinds, TFuzzKind);
LV_DEFINE_ENUM(TFuzzKind, fkOne, fkTwo, fkThree)
LV_DEFINE_SET(TFuzzKinds, TFuzzKind)

namespace {

class TFuzzItem : public TCollectionItem {
    LV_CLASS(TFuzzItem)

public:
    using TCollectionItem::TCollectionItem;
    QString Caption;
    int Width = 0;
};

class TFuzzNested : public TPersistent {
    LV_CLASS(TFuzzNested)

public:
    int Size = 0;
    TFuzzKinds Kinds;
};

class TFuzzComponent : public TComponent {
    LV_CLASS(TFuzzComponent)

public:
    explicit TFuzzComponent(TComponent *owner)
        : TComponent(owner),
          m_items(std::make_unique<TOwnedCollection>(this, TFuzzItem::StaticClassInfo()))
    {}
    // Frees the owned components while this object is still a TFuzzComponent. In the base
    // destructor virtual calls no longer reach the Notification override below, and m_link would
    // already be gone.
    ~TFuzzComponent() override { DestroyComponents(); }

    int Number = 0;
    bool Flag = false;
    TFuzzKind Kind = fkOne;
    double Ratio = 0;
    float Small = 0;
    QString Text;
    qint64 Big = 0;
    char Letter = 'A';
    QChar Wide;
    TMethod OnEvent;
    TFuzzNested *Nested() const { return m_nested.get(); }
    // Ignores its argument: the nested object is made with the component and lives as long as it
    // does, so its properties are changed through the pointer from Nested().
    void SetNested(TFuzzNested *) {}
    TCollection *Items() const { return m_items.get(); }
    // Copies the contents of v and keeps m_items itself, so the caller still owns v.
    void SetItems(TCollection *v) { m_items->Assign(v); }
    TStrings *Lines() const { return m_lines.get(); }
    void SetLines(TStrings *v) { m_lines->Assign(*v); }
    TFuzzComponent *Link() const { return m_link; }
    void SetLink(TFuzzComponent *v)
    {
        // The old target is told to forget this component before the new one is recorded. Null
        // just clears the link, and setting the same target again removes and renews the notice.
        if (m_link) m_link->RemoveFreeNotification(this);
        m_link = v;
        if (m_link) m_link->FreeNotification(this);
    }
    QByteArray Blob;
    void Handler(TObject *) {}

    void GetChildren(const TGetChildProc &proc, TComponent *) override
    {
        for (TComponent *c : ComponentList()) proc(c);
    }
    TComponent *GetChildOwner() override { return this; }
    void SetChildOrder(TComponent *child, int order) override { child->SetComponentIndex(order); }
    void Notification(TComponent *component, TOperation operation) override
    {
        TComponent::Notification(component, operation);
        // The link does not own its target, so it has to be cleared when that component goes away,
        // or a later SetLink or write would use a dangling pointer.
        if (operation == opRemove && component == m_link) m_link = nullptr;
    }
    void DefineProperties(TFiler *filer) override
    {
        TComponent::DefineProperties(filer);
        // Blob is missing from the published list below and travels as raw bytes through these two
        // callbacks. The last argument says whether there is anything to write: an empty Blob is
        // left out.
        filer->DefineBinaryProperty(
            QStringLiteral("Blob"),
            [this](TStream *s) {
                Blob.resize(s->Size());
                s->ReadBuffer(Blob.data(), Blob.size());
            },
            [this](TStream *s) { s->WriteBuffer(Blob.constData(), Blob.size()); }, !Blob.isEmpty());
    }

private:
    std::unique_ptr<TFuzzNested> m_nested = std::make_unique<TFuzzNested>();
    // Built in the constructor because the collection needs this component as its owner.
    std::unique_ptr<TOwnedCollection> m_items;
    std::unique_ptr<TStringList> m_lines = std::make_unique<TStringList>();
    TFuzzComponent *m_link = nullptr;
};

} // namespace

LV_PUBLISHED(TFuzzItem, TCollectionItem)
{
    c.Prop("Caption", &Self::Caption, &Self::Caption);
    c.Prop("Width", &Self::Width, &Self::Width).Default(0);
}

LV_PUBLISHED(TFuzzNested, TPersistent)
{
    c.Prop("Size", &Self::Size, &Self::Size);
    c.Prop("Kinds", &Self::Kinds, &Self::Kinds);
}

LV_PUBLISHED(TFuzzComponent, TComponent)
{
    // The member is a plain int but is published under the type name TColor.
    c.Prop("Number", &Self::Number, &Self::Number).As("TColor");
    c.Prop("Flag", &Self::Flag, &Self::Flag);
    c.Prop("Kind", &Self::Kind, &Self::Kind);
    c.Prop("Ratio", &Self::Ratio, &Self::Ratio);
    c.Prop("Small", &Self::Small, &Self::Small);
    c.Prop("Text", &Self::Text, &Self::Text);
    c.Prop("Big", &Self::Big, &Self::Big);
    c.Prop("Letter", &Self::Letter, &Self::Letter);
    c.Prop("Wide", &Self::Wide, &Self::Wide);
    c.Prop("OnEvent", &Self::OnEvent, &Self::OnEvent);
    c.Prop("Nested", &Self::Nested, &Self::SetNested);
    c.Prop("Items", &Self::Items, &Self::SetItems);
    c.Prop("Lines", &Self::Lines, &Self::SetLines);
    c.Prop("Link", &Self::Link, &Self::SetLink);
    // Gives an OnEvent value in a stream a method of this class that it can refer to by name.
    c.Method("Handler", &Self::Handler);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The fuzzer calls this function many times in one process; the static initializer registers
    // the classes only on the first call.
    static const bool registered = [] {
        RegisterClasses({TFuzzComponent::StaticClassInfo(), TFuzzItem::StaticClassInfo()});
        return true;
    }();
    (void)registered;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // The first pass leaves onError empty. The second marks each reported error as handled, so
    // reading can go on past it and reach code the first pass does not.
    for (int handled = 0; handled < 2; ++handled) {
        TReaderError onError;
        if (handled) onError = [](TReader *, const QString &, bool &h) { h = true; };
        try {
            TFuzzComponent root(nullptr);
            TMemoryStream s(bytes);
            // The size test comes before data[0], so empty input is never indexed. Binary input
            // starting with 0xFF goes to the resource reader, everything else to the plain one.
            if (TestStreamFormat(&s) == sofBinary && size > 0 && data[0] == 0xFF)
                ReadComponentRes(&s, &root, onError);
            else
                ReadComponentFromStream(&s, &root, onError);
            // Whatever was read must write again.
            ComponentToBytes(&root);
        } catch (const Exception &) {}
    }
    try {
        TMemoryStream s(bytes);
        // With no root given, the reader has to create the component from the class named in the
        // stream, and the unique_ptr frees it.
        std::unique_ptr<TComponent> made(ReadComponentFromStream(&s, nullptr));
    } catch (const Exception &) {}
    try {
        // If this conversion throws, TextToBinary is skipped, so the block below also hands it the
        // raw input as text. Latin-1 turns every byte into one character, so no input is rejected
        // on the way.
        const QString text = BinaryToText(bytes);
        TextToBinary(text);
    } catch (const Exception &) {}
    try {
        TextToBinary(QString::fromLatin1(bytes));
    } catch (const Exception &) {}
    return 0;
}
