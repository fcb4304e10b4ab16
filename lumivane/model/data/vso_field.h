#pragma once
// The spelled-value field: a calculated text field that writes the number of its data field in
// words, as on a cheque, through a value speller of the integration layer. Its unit name is
// "language - units"; the words come from the configuration's description of that language.

#include "lumivane/foundation/integration_services.h"
#include "lumivane/model/data/own_fields.h"

#include <QString>

#include <functional>
#include <memory>

LV_DECLARE_ENUM(TAbridgment);
LV_DECLARE_SET(TVSOAbridgments, TAbridgment);

class TVSOField : public TNumCalcField {
    LV_CLASS(TVSOField)

public:
    using TLookup = std::function<QString(const QString &section, const QString &key)>;

    explicit TVSOField(TComponent *owner = nullptr);
    ~TVSOField() override;

    TVSOAbridgments Abridgments() const { return m_abridgments; }
    void SetAbridgments(TVSOAbridgments value);
    /// "language - units".
    QString UnitName() const { return m_unitName; }
    void SetUnitName(const QString &value);

    /// Where the description is read (section as a comma path, key); the program points it at
    /// its configuration.
    static TLookup &DescriptionLookup();

protected:
    /// "N/A" without a data field; the amount in words otherwise (empty while the program has no
    /// speller).
    QString GetText(bool display) const override;

private:
    IValueSpeller *Speller() const;

    TVSOAbridgments m_abridgments{abrFraction, abrFracName};
    QString m_unitName;
    mutable std::unique_ptr<IValueSpeller> m_speller;
    mutable bool m_stale = true;
};
