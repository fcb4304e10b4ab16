/*
 * Builds the property dialog in which a user edits a view's look, and turns setting names into
 * readable captions. EditViewSettings creates the dialog, lets ViewSettingsPage fill the form with
 * rows, rewrites the rows' texts and then shows the dialog modally. The rewriting has to follow
 * the filling, since the names it looks up are read from the finished rows. The caller gets two
 * answers: whether the user confirmed, and through applyToAll whether the settings are meant for
 * the other nodes too.
 */
#include "lumivane/views/view_settings.h"

#include "lumivane/controls/labels_status.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "platform/classes/component.h"
#include "platform/classes/type_info.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QRadioButton>
#include <QScopeGuard>

namespace {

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
    // A name made up of lower-case letters alone, such as "color", would be skipped whole;
    // starting again at 0 keeps it.
    if (start == name.size()) start = 0;
    QString words;
    for (int i = start; i < name.size(); ++i) {
        const QChar c = name.at(i);
        // A capital opens a word after a lower-case letter or before one, so a run of capitals
        // stays together: in "URLPath" R and L open nothing, P does because "a" follows, and the
        // result is "URL path".
        const bool wordStart =
            i > start && c.isUpper() &&
            (name.at(i - 1).isLower() || (i + 1 < name.size() && name.at(i + 1).isLower()));
        if (wordStart) words += QLatin1Char(' ');
        // The first letter keeps its case, while later word starts go to lower case.
        words += words.isEmpty() || !wordStart ? c : c.toLower();
    }
    return words;
}

} // namespace

QString ViewSettingCaption(const QString &name)
{
    // The user's language table names it first; else the program's own text.
    const QString translated = GetDictionary()->Translate(name);
    // A result equal to the name counts as no translation, so a dictionary entry that maps a name
    // to itself falls through to the texts below.
    if (translated != name) return translated;
    for (const auto &entry : kCaptions)
        if (name == QLatin1String(entry.Name)) return QString::fromLatin1(entry.Text);
    return NameAsWords(name);
}

namespace {

constexpr int kModalOk = 1;

} // namespace

bool EditViewSettings(const QString &caption, const QString &selector, TObject *view,
                      const QString &offeredOptions, bool offerApplyToAll, bool &applyToAll)
{
    // Cleared before the early return, so the caller never reads a leftover true when no dialog
    // was shown.
    applyToAll = false;
    if (!view || !ClassOfObject(view)) return false;
    TPropDialog *dialog =
        CreatePropertyDialog(caption.isEmpty() ? LexiconText(240) : caption, view, nullptr);
    // Runs on every way out from here on, so the dialog, its form and the rows live until the
    // modal result has been read.
    const auto free = qScopeGuard([dialog]() mutable { FreeFormSafely(dialog); });
    TPropForm *form = dialog->PropForm();
    // The rows store on Do It: the callers act on OK (saving the look, passing it to the other
    // nodes), and Close leaves the view as it was.
    form->Instant = false;
    form->BeginLayout();
    // A local copy whose address goes to the page and which outlives ShowModal. An empty list is
    // passed as a null pointer, as is applyToAll when the question is not offered.
    const QString options = offeredOptions;
    ViewSettingsPage(form, offerApplyToAll ? &applyToAll : nullptr,
                     options.isEmpty() ? nullptr : &options, selector);
    // The settings read as the user knows them, not by their names.
    for (const auto &row : form->Rows()) {
        TPropProxy *proxy = row->Proxy();
        if (!proxy) continue;
        const QString text = ViewSettingCaption(proxy->GetName());
        if (TMyLabel *label = row->CaptionLabel()) {
            label->SetCaption(text + QStringLiteral(" :"));
        }
        if (auto *box = qobject_cast<QCheckBox *>(row->Control())) {
            box->setText(text);
            box->adjustSize();
        }
        if (auto *group = qobject_cast<QGroupBox *>(row->Control())) {
            group->setTitle(text);
            for (QRadioButton *button : group->findChildren<QRadioButton *>())
                button->setText(ViewSettingCaption(button->text()));
        }
        if (auto *combo = qobject_cast<QComboBox *>(row->Control()))
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemText(i, ViewSettingCaption(combo->itemText(i)));
        if (auto *list = qobject_cast<QListWidget *>(row->Control()))
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem *item = list->item(i);
                // The ordinal kept in the item, not its place in the list, picks the set member,
                // since a limited offer of options can make the two differ. An ordinal past the
                // set's last member leaves the text alone.
                const int ordinal = item->data(Qt::UserRole).toInt();
                if (auto *set = dynamic_cast<TSetProxy *>(proxy);
                    set && ordinal < int(set->Items().size()))
                    item->setText(ViewSettingCaption(set->Items()[size_t(ordinal)]->GetName()));
            }
    }
    form->EndLayout();
    const bool ok = dialog->ShowModal() == kModalOk;
    // The user may tick "Set for All" and then cancel; the reset makes sure that true comes back
    // only together with a confirmed dialog.
    if (!ok) applyToAll = false;
    return ok;
}
