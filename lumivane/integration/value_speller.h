#pragma once
// Amounts in words, as on a cheque: the integer part with its unit name, then the fraction with
// its sub-unit name, from a language description looked up key by key (words for digits, tens,
// teens, hundreds and the thousand-groups with their grammatical gender, and the unit names with
// endings chosen by the last digit).

#include "lumivane/foundation/integration_services.h"
#include "platform/classes/component.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

class TValueSpeller : public TComponent, public IValueSpeller {
    LV_CLASS(TValueSpeller)

public:
    using TLookup = std::function<QString(const QString &section, const QString &key)>;

    explicit TValueSpeller(TComponent *owner = nullptr);

    QString Language() const { return m_language; }
    QString Units() const { return m_units; }
    /// A changed language clears the units.
    void SetLanguage(const QString &language);
    /// Stores the units; the description is loaded again before the next spelling.
    void SetUnits(const QString &units);
    unsigned Abridgments() const { return m_flags; }

    /// The amount (in ten-thousandths) in words. The amount is rounded to hundredths first, so
    /// 1.9999 is two units and no sub-units; a negative amount keeps its minus even when its
    /// integer part is zero.
    QString SpellValue(qint64 tenThousandths) const;
    /// The decimal digits (a leading '-' allowed) in words; genders[i] tells whether group i
    /// (0 units, 1 thousands ...) is feminine.
    QString SpellInteger(const QString &digits, const std::array<bool, 7> &genders) const;
    /// Index of the ending for the last digits: 0 for the teens, else the last digit.
    static int EndingIndex(const QString &digits);

    // IValueSpeller
    void SetAbridgments(unsigned set) override { m_flags = set; }
    void SetMajorUnit(const QString &name) override { SetLanguage(name); }
    void SetMinorUnit(const QString &name) override { SetUnits(name); }
    void SetDictionaryLookup(TLookup lookup) override;
    QString Spell(qint64 tenThousandths) const override { return SpellValue(tenThousandths); }

private:
    using TTen = std::array<QString, 10>;
    void LoadIfNeeded() const;
    void Load() const;
    QString Value(const QString &section, const QString &key) const;
    void ReadList(const QString &section, const QString &key, QString *cells, int count) const;
    void ReadFlags(const QString &section, const QString &key, std::array<bool, 7> &flags) const;

    QString m_language;
    QString m_units;
    unsigned m_flags = 12;
    TLookup m_lookup;

    // The loaded description.
    mutable bool m_loaded = false;
    mutable QString m_zero;
    mutable QString m_minus;
    mutable std::array<QString, 7> m_groupNames;
    mutable std::array<bool, 7> m_intGenders{};
    mutable std::array<bool, 7> m_fracGenders{};
    mutable TTen m_groupEndM, m_groupEndF, m_hundreds, m_tens, m_teens, m_onesM, m_onesF;
    mutable TTen m_intEndings, m_fracEndings;
    mutable QString m_intRoot, m_fracRoot, m_intShort, m_fracShort;
};

/// Fills the integration slot that makes value spellers.
void InstallValueSpeller();
