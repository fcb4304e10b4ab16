#include "lumivane/views/view_settings.h"

#include "lumivane/controls/number_edits.h"

#include "lumivane/foundation/dictionary.h"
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
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <iterator>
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

// The rows of the dialog in the order users find them; properties not named here follow in
// the order the view declares them.
const char *const kRowOrder[] = {"FixedColor",
                                 "TitleFont",
                                 "SingleClickOpen",
                                 "AutoCollapse",
                                 "Color",
                                 "Font",
                                 "ColColor",
                                 "ColFont",
                                 "TreeColor",
                                 "NodeColor",
                                 "NodeRowColor",
                                 "PaintAllRow",
                                 "UseNodeColor",
                                 "JointColor",
                                 "UseJointColor",
                                 "JointFont",
                                 "UseJointFont",
                                 "Options",
                                 "ShowToolTip",
                                 "ShowPicture",
                                 "ShowTreeLines",
                                 "ShowTreeButtons",
                                 "PathSep",
                                 "Numeration",
                                 "NumSep",
                                 "Zebra",
                                 "ZebraColor",
                                 "CellHighlight",
                                 "CellFrameColor",
                                 "SelectorBlock",
                                 "LinesVert",
                                 "LinesHorz",
                                 "ColCount",
                                 "Transparent",
                                 "Stretch",
                                 "Center",
                                 "ROP",
                                 "Style",
                                 "Color1",
                                 "Color2",
                                 "FormLayout",
                                 "BoldSelect",
                                 "WordWrap",
                                 "FitPage"};

int RowRank(const QString &name)
{
    for (int i = 0; i < int(std::size(kRowOrder)); ++i)
        if (name == QLatin1String(kRowOrder[i])) return i;
    return int(std::size(kRowOrder));
}

// "-cf" leaves out the view's own colour and font, "-f" its font.
bool IsLeftOut(const TPropInfo *prop, const QString &selector)
{
    if (selector == QLatin1String("-cf"))
        return prop->Name == QLatin1String("Color") || prop->Name == QLatin1String("Font");
    if (selector == QLatin1String("-f")) return prop->Name == QLatin1String("Font");
    return false;
}

// Plain texts for the settings and set members whose names say little to a user.
const struct {
    const char *Name;
    const char *Text;
} kCaptions[] = {
    {"FixedColor", "Title and indicator color"},
    {"TitleFont", "Title font"},
    {"JointColor", "Grid color"},
    {"UseJointColor", "One color for all columns"},
    {"JointFont", "Grid font"},
    {"UseJointFont", "One font for all columns"},
    {"ColColor", "Column color"},
    {"ColFont", "Column font"},
    {"ShowPicture", "Show record pictures"},
    {"Zebra", "Stripes"},
    {"ZebraColor", "Stripe color"},
    {"CellHighlight", "Highlight the current cell"},
    {"CellFrameColor", "Cell frame color"},
    {"SelectorBlock", "Row marking"},
    {"Options", "Grid"},
    {"dgEditing", "Edit in the grid"},
    {"dgAlwaysShowEditor", "Always show the cell editor"},
    {"dgTitles", "Column titles"},
    {"dgIndicator", "Record indicator"},
    {"dgColumnResize", "Column sizing"},
    {"dgColLines", "Column lines"},
    {"dgRowLines", "Row lines"},
    {"dgTabs", "Tab moves between cells"},
    {"dgRowSelect", "Select whole rows"},
    {"dgAlwaysShowSelection", "Always show the selection"},
    {"dgConfirmDelete", "Confirm deletion"},
    {"dgCancelOnExit", "Drop an empty new record on leaving"},
    {"dgMultiSelect", "Mark several rows"},
    {"slbSingle", "One range"},
    {"slbMultiple", "Separate rows"},
    {"InsHrzMotion", "After input in a new record, move across"},
    {"InsVrtMotion", "After input in a new record, move down"},
    {"EditHrzMotion", "After an edit, move across"},
    {"EditVrtMotion", "After an edit, move down"},
    {"AutoAppendRec", "Append a record below the last one"},
    {"InsOmitDlgEsc", "Escape in a new record skips the dialog"},
    {"EditOmitDlgEsc", "Escape in an edit skips the dialog"},
    {"InsOmitListEsc", "Escape in a new record's list moves on"},
    {"EditOmitListEsc", "Escape in an edited record's list moves on"},
    {"fmNone", "Stay"},
    {"fmBackward", "Backward"},
    {"fmForward", "Forward"},
};

// A name as words: the lower-case prefix of a set or choice member goes, "ZebraColor" reads
// "Zebra color".
QString NameAsWords(const QString &name)
{
    int start = 0;
    while (start < name.size() && name.at(start).isLower()) ++start;
    if (start == name.size()) start = 0;
    QString words;
    for (int i = start; i < name.size(); ++i) {
        const QChar c = name.at(i);
        const bool wordStart =
            i > start && c.isUpper() &&
            (name.at(i - 1).isLower() || (i + 1 < name.size() && name.at(i + 1).isLower()));
        if (wordStart) words += QLatin1Char(' ');
        words += words.isEmpty() || !wordStart ? c : c.toLower();
    }
    return words;
}

} // namespace

QString ViewSettingCaption(const QString &name)
{
    // The user's language table names it first; else the program's own text.
    const QString translated = GetDictionary()->Translate(name);
    if (translated != name) return translated;
    for (const auto &entry : kCaptions)
        if (name == QLatin1String(entry.Name)) return QString::fromLatin1(entry.Text);
    return NameAsWords(name);
}

namespace {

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
    dialog.setWindowTitle(caption.isEmpty() ? LexiconText(240) : caption);
    auto *layout = new QVBoxLayout(&dialog);
    auto *form = new QFormLayout;
    layout->addLayout(form);

    // Each shown property gives a store step, run on OK, that writes its value only when the
    // user changed it.
    std::vector<std::function<void()>> stores;
    const TClass baseClass = TComponent::StaticClassInfo();
    std::vector<const TPropInfo *> props = GetPropList(view);
    std::stable_sort(props.begin(), props.end(), [](const TPropInfo *a, const TPropInfo *b) {
        return RowRank(a->Name) < RowRank(b->Name);
    });
    for (const TPropInfo *prop : props) {
        if (baseClass->FindProperty(prop->Name) == prop || !prop->IsWritable()) continue;
        if (IsLeftOut(prop, selector)) continue;
        const TTypeInfo *type = prop->PropType();
        switch (prop->Kind()) {
            case tkEnumeration:
                if (type->Name.compare(QLatin1String("Boolean"), Qt::CaseInsensitive) == 0 ||
                    type->Name == QLatin1String("bool")) {
                    auto *box = new QCheckBox(ViewSettingCaption(prop->Name), &dialog);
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
                    for (const QString &member : type->EnumNames)
                        combo->addItem(ViewSettingCaption(member));
                    const int old = int(GetOrdProp(view, prop));
                    combo->setCurrentIndex(old);
                    form->addRow(ViewSettingCaption(prop->Name) + QStringLiteral(" :"), combo);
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
                auto *group = new QGroupBox(ViewSettingCaption(prop->Name), &dialog);
                group->setObjectName(prop->Name);
                auto *groupLayout = new QVBoxLayout(group);
                QList<QPair<int, QCheckBox *>> boxes;
                for (int ordinal : ordinals) {
                    if (ordinal >= members->EnumNames.size()) continue;
                    auto *box =
                        new QCheckBox(ViewSettingCaption(members->EnumNames.at(ordinal)), group);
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
                    form->addRow(ViewSettingCaption(prop->Name) + QStringLiteral(" :"), button);
                    stores.push_back([=] {
                        if (button->Color() != old) SetOrdProp(view, prop, button->Color());
                    });
                } else {
                    const qint64 old = GetOrdProp(view, prop);
                    auto *spin = new TIntEdit(&dialog);
                    spin->setObjectName(prop->Name);
                    spin->SetManualInput(true);
                    spin->SetRange(int(qMax<qint64>(type->MinValue, INT_MIN)),
                                   int(qMin<qint64>(type->MaxValue, INT_MAX)));
                    spin->SetValue(int(old));
                    form->addRow(ViewSettingCaption(prop->Name) + QStringLiteral(" :"), spin);
                    stores.push_back([=] {
                        // The value as the edit keeps it: clamped into the setting's range.
                        const int value = spin->HasRange() ? qBound(spin->MinValue(), spin->Value(),
                                                                    spin->MaxValue())
                                                           : spin->Value();
                        if (value != old) SetOrdProp(view, prop, value);
                    });
                }
                break;
            case tkString:
            case tkLString:
            case tkWString: {
                const QString old = GetStrProp(view, prop);
                auto *edit = new QLineEdit(old, &dialog);
                edit->setObjectName(prop->Name);
                form->addRow(ViewSettingCaption(prop->Name) + QStringLiteral(" :"), edit);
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
        toAll = new QCheckBox(LexiconText(379), &dialog);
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
