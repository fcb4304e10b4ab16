#include "lumivane/views/view_settings.h"

#include "lumivane/foundation/lexicon.h"
#include "platform/classes/component.h"
#include "platform/classes/type_info.h"
#include "platform/graphics/graphics.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <functional>
#include <vector>

namespace {

// A colour button: shows its colour and asks for another one on a click.
class TColorButton : public QPushButton {
public:
    TColorButton(TColor color, QWidget *parent) : QPushButton(parent), m_color(color)
    {
        connect(this, &QPushButton::clicked, this, [this] {
            const QColor chosen = QColorDialog::getColor(ColorToQColor(m_color), this);
            if (chosen.isValid()) SetColor(QColorToColor(chosen));
        });
        Show();
    }
    TColor Color() const { return m_color; }
    void SetColor(TColor value)
    {
        m_color = value;
        Show();
    }

private:
    void Show()
    {
        QPixmap swatch(32, 12);
        swatch.fill(ColorToQColor(m_color));
        setIcon(QIcon(swatch));
        setIconSize(swatch.size());
    }
    TColor m_color;
};

bool IsLeftOut(const TPropInfo *prop, const QString &selector)
{
    if (!selector.startsWith(QLatin1Char('-'))) return false;
    if (selector.contains(QLatin1Char('c')) &&
        (prop->Name == QLatin1String("ColFont") || prop->Name == QLatin1String("ColColor")))
        return true;
    return false;
}

QList<int> OfferedOrdinals(const QString &offered)
{
    QList<int> list;
    for (const QString &part : offered.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int ordinal = part.trimmed().toInt(&ok);
        if (ok && ordinal >= 0 && ordinal < 32) list.append(ordinal);
    }
    return list;
}

} // namespace

bool EditViewSettings(const QString &caption, const QString &selector, TObject *view,
                      const QString &offeredOptions, bool offerApplyToAll, bool &applyToAll)
{
    applyToAll = false;
    if (!view || !ClassOfObject(view)) return false;
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("ViewSettingsDialog"));
    dialog.setWindowTitle(caption.isEmpty() ? ClassOfObject(view)->ClassName : caption);
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    // Each shown property gives a store step, run on OK, that writes its value only when the
    // user changed it.
    std::vector<std::function<void()>> stores;
    const TClass baseClass = TComponent::StaticClassInfo();
    for (const TPropInfo *prop : GetPropList(view)) {
        if (baseClass->FindProperty(prop->Name) == prop || !prop->IsWritable()) continue;
        if (IsLeftOut(prop, selector)) continue;
        const TTypeInfo *type = prop->PropType();
        switch (prop->Kind()) {
            case tkEnumeration:
                if (type->Name.compare(QLatin1String("Boolean"), Qt::CaseInsensitive) == 0 ||
                    type->Name == QLatin1String("bool")) {
                    auto *box = new QCheckBox(prop->Name, &dialog);
                    box->setObjectName(prop->Name);
                    const bool old = GetOrdProp(view, prop) != 0;
                    box->setChecked(old);
                    form->addRow(box);
                    stores.push_back([=] {
                        if (box->isChecked() != old)
                            SetOrdProp(view, prop, box->isChecked() ? 1 : 0);
                    });
                } else {
                    auto *combo = new QComboBox(&dialog);
                    combo->setObjectName(prop->Name);
                    combo->addItems(type->EnumNames);
                    const int old = int(GetOrdProp(view, prop));
                    combo->setCurrentIndex(old);
                    form->addRow(prop->Name, combo);
                    stores.push_back([=] {
                        if (combo->currentIndex() != old)
                            SetOrdProp(view, prop, combo->currentIndex());
                    });
                }
                break;
            case tkSet: {
                const TTypeInfo *members = type->CompType ? type->CompType() : nullptr;
                if (!members) break;
                const quint32 old = quint32(GetOrdProp(view, prop));
                QList<int> ordinals;
                if (prop->Name == QLatin1String("Options") && !offeredOptions.isEmpty())
                    ordinals = OfferedOrdinals(offeredOptions);
                else
                    for (int i = 0; i < members->EnumNames.size(); ++i) ordinals.append(i);
                auto *group = new QGroupBox(prop->Name, &dialog);
                group->setObjectName(prop->Name);
                auto *groupLayout = new QVBoxLayout(group);
                QList<QPair<int, QCheckBox *>> boxes;
                for (int ordinal : ordinals) {
                    if (ordinal >= members->EnumNames.size()) continue;
                    auto *box = new QCheckBox(members->EnumNames.at(ordinal), group);
                    box->setObjectName(members->EnumNames.at(ordinal));
                    box->setChecked(old & (1u << ordinal));
                    groupLayout->addWidget(box);
                    boxes.append({ordinal, box});
                }
                form->addRow(group);
                stores.push_back([=] {
                    quint32 value = old;
                    for (const auto &entry : boxes) {
                        if (entry.second->isChecked())
                            value |= 1u << entry.first;
                        else
                            value &= ~(1u << entry.first);
                    }
                    if (value != old) SetOrdProp(view, prop, value);
                });
                break;
            }
            case tkInteger:
            case tkInt64:
                if (type->Name == QLatin1String("TColor")) {
                    const TColor old = TColor(GetOrdProp(view, prop));
                    auto *button = new TColorButton(old, &dialog);
                    button->setObjectName(prop->Name);
                    form->addRow(prop->Name, button);
                    stores.push_back([=] {
                        if (button->Color() != old) SetOrdProp(view, prop, button->Color());
                    });
                } else {
                    const qint64 old = GetOrdProp(view, prop);
                    auto *spin = new QSpinBox(&dialog);
                    spin->setObjectName(prop->Name);
                    spin->setRange(int(qMax<qint64>(type->MinValue, INT_MIN)),
                                   int(qMin<qint64>(type->MaxValue, INT_MAX)));
                    spin->setValue(int(old));
                    form->addRow(prop->Name, spin);
                    stores.push_back([=] {
                        if (spin->value() != old) SetOrdProp(view, prop, spin->value());
                    });
                }
                break;
            case tkString:
            case tkLString:
            case tkWString: {
                const QString old = GetStrProp(view, prop);
                auto *edit = new QLineEdit(old, &dialog);
                edit->setObjectName(prop->Name);
                form->addRow(prop->Name, edit);
                stores.push_back([=] {
                    if (edit->text() != old) SetStrProp(view, prop, edit->text());
                });
                break;
            }
            default:
                break; // objects, events and the like are not settings of this dialog
        }
    }

    QCheckBox *toAll = nullptr;
    if (offerApplyToAll) {
        toAll = new QCheckBox(LexiconText(53), &dialog);
        toAll->setObjectName(QStringLiteral("ApplyToAll"));
        layout->addWidget(toAll);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel"));
    buttons->button(QDialogButtonBox::Cancel)->setText(LexiconText(71));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);

    if (dialog.exec() != QDialog::Accepted) return false;
    for (const auto &store : stores) store();
    applyToAll = toAll && toAll->isChecked();
    return true;
}
