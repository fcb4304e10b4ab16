/*
 * Runs the modal speller over one text column of a record grid. SpellingGridOf finds the grid from
 * the focused control, SpellableGridField decides whether its column may be changed, and
 * SpellCheckGridField walks the data set under a wait dialog and posts corrections row by row. The
 * walk moves the data set's own cursor, so the place is bookmarked first and controls are disabled
 * meanwhile.
 */
#include "lumivane/mainwin/grid_spelling.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/idle_meter.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation_gui/wait_dialog.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/views/view_state.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/menus.h"
#include "platform/rtl/scope_guard.h"

#include <exception>

namespace {

constexpr int kMsgSpellingCancelled = 50120;
constexpr int kMsgSpellingDone = 50131;

bool IsTextField(const TField *field)
{
    switch (field->DataType()) {
        case ftString:
        case ftFixedChar:
        case ftWideString:
        case ftMemo:
        case ftFmtMemo:
            return true;
        default:
            return false;
    }
}

} // namespace

TMonoGrid *SpellingGridOf(QWidget *focused)
{
    // Climbs the parents from the focused control itself, so an editor inside the grid leads to
    // the grid; null gives null.
    for (QWidget *widget = focused; widget; widget = widget->parentWidget())
        if (auto *grid = dynamic_cast<TMonoGrid *>(widget)) return grid;
    return nullptr;
}

TField *SpellableGridField(TMonoGrid *grid)
{
    TDataNode *node = grid ? grid->Node() : nullptr;
    TDataSet *ds = node ? node->DataSet() : nullptr;
    // The node, the data set and then the field must all allow changes; a read-only node is
    // refused even when its field could be written.
    if (!ds || !ds->Active() || ds->IsEmpty() || !node->CanEdit() || node->GetReadOnly())
        return nullptr;
    TField *field = grid->SelectedField();
    if (!field || field->ReadOnly() || field->Calculated() || !IsTextField(field)) return nullptr;
    return field;
}

void SpellCheckGridField(TMonoGrid *grid)
{
    TField *field = SpellableGridField(grid);
    // The conditions are tested again here, and without a usable speller the command ends with no
    // message.
    if (!field || !CheckWordAvailable()) return;
    IModalSpeller *speller = GetModalSpeller();
    if (!speller) return;
    TDataNode *node = grid->Node();
    TDataSet *ds = node->DataSet();
    const QString fieldName = field->FieldName();
    TRowSelector &selector = ViewStateOf(node)->Selector();
    // An inverted selection can have a count of 0 and still leave rows out, so it counts as a
    // selection too.
    const bool onlySelected = selector.Count() > 0 || selector.Inverted();
    const bool multiLine = field->IsBlob();
    bool cancelled = false;
    std::exception_ptr error;

    // The work runs once the wait dialog shows; its Cancel (reachable while the speller's own
    // dialog is up) ends it after the row in hand.
    TWaitDialog wait(grid->window());
    wait.SetCaption(StripHotkey(LexiconText(337)));
    WaitDialogCancelled = false;
    wait.SetWorkMethod([&] {
        // Taken before First() moves the cursor, so the user returns to the same row afterwards.
        const TBookmark place = ds->GetBookmark();
        ds->DisableControls();
        try {
            // All stop conditions are tested before a row is handled, so cancelling ends the walk
            // between rows and corrections already posted stay.
            for (ds->First(); !ds->Eof() && !cancelled && !IdleMeterFired(); ds->Next()) {
                if (onlySelected && !selector.IsCurrentInList()) continue;
                // Fetched by name on each row, so the loop does not depend on the field pointer
                // taken before the dialog opened.
                TField *current = ds->FieldByName(fieldName);
                const QString text = current->AsString();
                if (text.isEmpty()) continue;
                if (speller->CheckText(text, multiLine)) {
                    ds->Edit();
                    // If setting the text or posting it throws, Cancel takes the row out of edit
                    // state before the error travels on.
                    TOnFailure drop([&] { ds->Cancel(); });
                    current->SetAsString(speller->CorrectedText());
                    ds->Post();
                }
                // Set after the correction was posted: a row corrected just before the user stops
                // keeps its new text.
                cancelled = !speller->CheckedToEnd() || WaitDialogCancelled;
            }
        } catch (...) {
            // Carried past the dialog's event handler and raised again once it closed.
            error = std::current_exception();
        }
        try {
            // A bookmark that is no longer valid is passed over, and the cursor stays where the
            // walk ended.
            if (ds->BookmarkValid(place)) ds->GotoBookmark(place);
        } catch (...) {
            // The row the user stood on is gone: the first error (if any) is the one to show.
            if (!error) error = std::current_exception();
        }
        ds->EnableControls();
        // Ends ShowModal below; it is reached after errors too, since both try blocks catch
        // everything.
        wait.Close();
    });
    wait.ShowModal();
    // Comes before the rethrow, so the speller is released also when the walk failed.
    ReleaseModalSpeller();
    if (error) std::rethrow_exception(error);
    if (IdleMeterFired()) return;
    GetPrompter()->Inform({cancelled ? kMsgSpellingCancelled : kMsgSpellingDone});
}
