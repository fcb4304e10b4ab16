#pragma once

// Small classes with one published property of each kind, shared by the component layer's tests.

#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/classes/filer.h"
#include "platform/rtl/strings.h"

#include <QVariant>
#include <memory>
#include <ostream>

enum TSampleMode { smNone, smLight, smDark };
LV_DECLARE_ENUM(TSampleMode);
enum TSampleOption { soBold, soItalic, soUnderline };
LV_DECLARE_ENUM(TSampleOption);
LV_DECLARE_SET(TSampleOptions, TSampleOption);

// A nested settings object (streamed as "Font.Height" and the like).
class TSampleFont : public TPersistent {
    LV_CLASS(TSampleFont)

public:
    int Height() const { return m_height; }
    void SetHeight(int v) { m_height = v; }
    const QString &Name() const { return m_name; }
    void SetName(const QString &v) { m_name = v; }
    TSampleOptions Style() const { return m_style; }
    void SetStyle(TSampleOptions v) { m_style = v; }
    bool IsNameStored() const { return m_name != QLatin1String("Tahoma"); }
    void Assign(TPersistent *source) override;

private:
    int m_height = -11;
    QString m_name = QStringLiteral("Tahoma");
    TSampleOptions m_style;
};

class TSampleItem : public TCollectionItem {
    LV_CLASS(TSampleItem)

public:
    using TCollectionItem::TCollectionItem;
    QString Caption;
    int Width = 0;
    QString DisplayName() const override
    {
        return Caption.isEmpty() ? TCollectionItem::DisplayName() : Caption;
    }
    void Assign(TPersistent *source) override
    {
        if (auto *item = dynamic_cast<TSampleItem *>(source)) {
            Caption = item->Caption;
            Width = item->Width;
            return;
        }
        TCollectionItem::Assign(source);
    }
};

// One property of every kind; streams its owned components as children (so trees nest).
class TSampleComponent : public TComponent {
    LV_CLASS(TSampleComponent)

public:
    explicit TSampleComponent(TComponent *owner);
    ~TSampleComponent() override;

    int IntValue = 0;
    bool Flag = false;
    TSampleMode Mode = smNone;
    TSampleOptions Options;
    double Ratio = 0;
    double When = 0; // TDateTime
    float Small = 0; // Single
    QString Text;
    QString Wide; // WideString
    qint64 Big = 0;
    int Color = 0; // TColor-like alias with identifiers
    char Letter = 'A';
    TSampleFont *Font() const { return m_font.get(); }
    void SetFont(TSampleFont *v) { m_font->Assign(v); }
    TCollection *Items() const { return m_items.get(); }
    void SetItems(TCollection *v) { m_items->Assign(v); }
    TStrings *Lines() const { return m_lines.get(); }
    void SetLines(TStrings *v) { m_lines->Assign(*v); }
    TSampleComponent *Link() const { return m_link; }
    void SetLink(TSampleComponent *v);
    TMethod OnClick;
    Variant Value;
    // A hidden value written only when set (or different from the ancestor's).
    QString Secret;
    // A hidden binary value.
    QByteArray Blob;
    int Loads = 0;     // how often Loaded ran
    QStringList Notes; // notifications received
    bool StreamChildren = true;

    void DoClick(TObject *sender)
    {
        Notes << QStringLiteral("click:") + (sender ? QStringLiteral("x") : QString());
    }
    void GetChildren(const TGetChildProc &proc, TComponent *root) override;
    void SetChildOrder(TComponent *child, int order) override { child->SetComponentIndex(order); }
    TComponent *GetChildOwner() override { return this; }
    void Loaded() override;
    void Notification(TComponent *component, TOperation operation) override;
    void DefineProperties(TFiler *filer) override;
    // Restricts the classes a stream read into this root may construct (empty: any).
    QList<TClass> AllowedClasses;
    bool AcceptsStreamClass(TClass cls) const override;

private:
    std::unique_ptr<TSampleFont> m_font = std::make_unique<TSampleFont>();
    std::unique_ptr<TOwnedCollection> m_items;
    std::unique_ptr<TStringList> m_lines = std::make_unique<TStringList>();
    TSampleComponent *m_link = nullptr;
};

// A descendant with a redeclared default and one more property.
class TSampleChild : public TSampleComponent {
    LV_CLASS(TSampleChild)

public:
    explicit TSampleChild(TComponent *owner) : TSampleComponent(owner) { IntValue = 7; }
    int Extra = 5;
};

// Registers the sample classes (idempotent).
void RegisterSampleClasses();

// Bytes from a list of byte values and strings ("TPF0", names).
QByteArray Bytes(std::initializer_list<QVariant> parts);

// Readable test failures for Qt strings.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QByteArray &b, std::ostream *os)
{
    *os << '"' << b.toStdString() << '"';
}
