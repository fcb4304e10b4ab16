#include "lumivane/model/data/vso_field.h"

#include "platform/rtl/exceptions.h"

#include <cmath>

LV_DEFINE_ENUM(TAbridgment, abrInteger, abrIntName, abrFraction, abrFracName);
LV_DEFINE_SET(TVSOAbridgments, TAbridgment);

LV_PUBLISHED(TVSOField, TNumCalcField)
{
    c.Prop("Abridgments", &Self::Abridgments, &Self::SetAbridgments)
        .Default(TVSOAbridgments{abrFraction, abrFracName});
    c.Prop("UnitName", &Self::UnitName, &Self::SetUnitName);
}

TVSOField::TVSOField(TComponent *owner) : TNumCalcField(owner) {}

TVSOField::~TVSOField() = default;

TVSOField::TLookup &TVSOField::DescriptionLookup()
{
    static TLookup lookup;
    return lookup;
}

void TVSOField::SetAbridgments(TVSOAbridgments value)
{
    m_abridgments = value;
    m_stale = true;
}

void TVSOField::SetUnitName(const QString &value)
{
    m_unitName = value;
    m_stale = true;
}

IValueSpeller *TVSOField::Speller() const
{
    if (!m_speller) {
        m_speller = CreateValueSpeller(const_cast<TVSOField *>(this));
        if (!m_speller) return nullptr;
        m_speller->SetDictionaryLookup([](const QString &section, const QString &key) {
            const TLookup &lookup = DescriptionLookup();
            return lookup ? lookup(section, key) : QString();
        });
    }
    if (m_stale) {
        unsigned bits = 0;
        for (TAbridgment a : {abrInteger, abrIntName, abrFraction, abrFracName})
            if (m_abridgments.Contains(a)) bits |= 1u << a;
        m_speller->SetAbridgments(bits);
        const qsizetype dash = m_unitName.indexOf(QLatin1String(" - "));
        m_speller->SetMajorUnit((dash < 0 ? m_unitName : m_unitName.left(dash)).trimmed());
        m_speller->SetMinorUnit(dash < 0 ? QString() : m_unitName.mid(dash + 3).trimmed());
        m_stale = false;
    }
    return m_speller.get();
}

QString TVSOField::GetText(bool /*display*/) const
{
    if (!BindDataField()) return QStringLiteral("N/A");
    IValueSpeller *speller = Speller();
    if (!speller) return QString();
    try {
        return speller->Spell(qint64(std::llround(GetValue() * 10000.0)));
    } catch (const Exception &) {
        // A data field that holds no number has no words: the cell shows nothing.
        return QString();
    }
}
