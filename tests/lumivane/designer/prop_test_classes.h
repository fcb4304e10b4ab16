#pragma once
// Small registered classes whose published properties exercise the property iterator and the
// proxies: nested objects, component references, sets, aliases, rights.

#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/unique.h"
#include "platform/classes/component.h"
#include "platform/graphics/graphics.h"

#include <QString>
#include <memory>

enum TSamplePanel { Edit, MultiEdit, View };
LV_DECLARE_ENUM(TSamplePanel);
LV_DECLARE_SET(TSamplePanels, TSamplePanel);

class TSampleItem;

/// A nested settings object with a font and a reference to an item.
class TSampleStyle : public TPersistent {
    LV_CLASS(TSampleStyle)

public:
    TSampleStyle() = default;
    TFont *Font() const { return m_font.get(); }
    void SetFont(TFont *value) { m_font->Assign(value); }
    TColor Color = clWindow;
    qint32 Height = 10;
    TSampleItem *Buddy = nullptr;

private:
    std::unique_ptr<TFont> m_font = std::make_unique<TFont>();
};

/// An item with a little of everything.
class TSampleItem : public TComponent {
    LV_CLASS(TSampleItem)

public:
    explicit TSampleItem(TComponent *owner) : TComponent(owner) {}
    TSampleStyle *Style() const { return m_style.get(); }
    QString Caption;
    qint32 Count = 0;
    TSampleItem *Partner = nullptr;
    TSamplePanels Panels;
    QString Secret;
    qint32 Locale = 0;
    QChar Letter = QLatin1Char('x');
    QString GUID = QStringLiteral("{1}");
    TDataNode *DataNode = nullptr;
    QString Numbers;
    QString Texts;
    QString Keys;
    qint32 Version() const { return 3; }

private:
    std::unique_ptr<TSampleStyle> m_style = std::make_unique<TSampleStyle>();
};

/// Another class: shares Caption and Style with TSampleItem, but not Count (another type).
class TOtherItem : public TComponent {
    LV_CLASS(TOtherItem)

public:
    explicit TOtherItem(TComponent *owner) : TComponent(owner) {}
    TSampleStyle *Style() const { return m_style.get(); }
    QString Caption;
    double Count = 0;
    QString GUID = QStringLiteral("{2}");

private:
    std::unique_ptr<TSampleStyle> m_style = std::make_unique<TSampleStyle>();
};

/// An object whose rights hide "Hidden" and freeze "Frozen".
class TGuardedItem : public TProtected {
    LV_CLASS(TGuardedItem)

public:
    explicit TGuardedItem(TComponent *owner) : TProtected(owner) {}
    bool CanReadProperty(const TPropInfo *prop) override;
    bool CanWriteProperty(const TPropInfo *prop) override;
    QString Hidden;
    QString Frozen;
    QString Open;
};

/// Properties named and typed for the proxy class choice.
class TChoiceSample : public TComponent {
    LV_CLASS(TChoiceSample)

public:
    explicit TChoiceSample(TComponent *owner) : TComponent(owner) {}
    QString Text;
    qint32 Number = 0;
    double Real = 0;
    double When = 0;
    TColor Shade = clBlack;
    quint8 Charset = 1;
    qint32 Language = 0;
    TSamplePanel Panel = Edit;
    TSamplePanels Panels;
    QString Str;
    Variant Any;
    TComponent *Ref = nullptr;
    TDataNode *Node = nullptr;
    TProtoNode *Proto = nullptr;
    TFont *Font() const { return m_font.get(); }
    TSampleStyle *Style() const { return m_style.get(); }

private:
    std::unique_ptr<TFont> m_font = std::make_unique<TFont>();
    std::unique_ptr<TSampleStyle> m_style = std::make_unique<TSampleStyle>();
};
