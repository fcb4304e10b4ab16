/*
 * Finds, focuses and frees forms, builds and merges popup menus, and lets the user edit an
 * object's font, colour or picture property in a dialog. The form helpers check the shutdown state
 * and the screen's list of forms before they act, so late calls do nothing. The menu helpers
 * create items through NewItem or CopyItem, which fix the owner at construction, and then insert
 * them. The property editors look the property up by its type information, run a modal dialog on
 * the current value and write back only after OK.
 */
#include "lumivane/foundation_gui/component_helpers_gui.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "platform/gui/actions.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/common_dialogs.h"
#include "platform/gui/forms.h"
#include "platform/gui/image_list.h"
#include "platform/gui/menus.h"
#include "platform/rtl/string_utils.h"

#include <algorithm>

// ---- Forms -----------------------------------------------------------------------------------

TForm *GetOwnerForm(TComponent *component)
{
    // The walk starts at the component itself, so a form passed in is its own answer.
    for (TComponent *c = component; c; c = c->Owner())
        if (auto *form = dynamic_cast<TForm *>(c)) return form;
    return nullptr;
}

bool IsScreenForm(const TComponent *component)
{
    return component && Screen().HasForm(component);
}

void FocusFormSafely(TForm *form)
{
    if (!form || IsShuttingDown() || IsDestroying(form) || !Screen().HasForm(form) ||
        !form->CanFocus())
        return;
    try {
        form->SetFocus();
    } catch (...) {
        // Focusing is a courtesy: a form that cannot take it leaves the focus where it is.
    }
}

void FreeFormSafely(TForm *&form)
{
    if (!form || IsShuttingDown()) return;
    try {
        Screen().RepaintVisibleForms();
    } catch (...) {
        // The repaint only tidies the screen; the form goes all the same.
    }
    // The passed variable is null before the delete starts, so code run by the destructor cannot
    // reach the half-destroyed form through it. A form that has left the screen's list is not
    // deleted; only the variable is cleared.
    TForm *f = form;
    form = nullptr;
    if (Screen().HasForm(f)) delete f; // destructors do not throw
}

void FreeUnlessCached(TForm *&form)
{
    if (form) {
        const TPropInfo *cached = GetPropInfo(form, QStringLiteral("Cached"));
        // A "Cached" property of another type, or one without a getter, counts as not cached. A
        // cached form also keeps its variable set, so the caller can show it again.
        if (cached && cached->GetOrd && cached->PropType() == TTypeInfoOf<bool>::Get() &&
            cached->GetOrd(form) != 0)
            return;
    }
    FreeFormSafely(form);
}

bool IsFloatingMainForm(const TForm *form)
{
    const TForm *main = Screen().MainForm();
    // Without a main form the answer is true for every argument, null included.
    return !main || (form && form == main && form->Floating());
}

// ---- Menus -----------------------------------------------------------------------------------

namespace {

TMenuItem *NewItem(TComponent *owner, const QString &caption)
{
    auto *item = new TMenuItem(owner);
    item->SetCaption(caption);
    return item;
}

// A copy of an item that runs what the source runs: its action, else its click handler.
TMenuItem *CopyItem(const TMenuItem *source, TComponent *owner)
{
    auto *copy = new TMenuItem(owner);
    copy->SetTag(source->Tag());
    if (source->Action())
        copy->SetAction(source->Action());
    else
        copy->OnClick = source->OnClick;
    // Set after the action, so the source's own caption has the last word even if attaching the
    // action changes it.
    copy->SetCaption(source->Caption());
    copy->SetRadioItem(source->RadioItem());
    return copy;
}

} // namespace

TMenuItem *AddMenuSeparator(TPopupMenu *menu)
{
    if (!menu) return nullptr;
    TMenuItem *item = NewItem(menu, QStringLiteral("-"));
    menu->Items()->Add(item);
    return item;
}

TMenuItem *AddSeparatorItem(TMenuItem *item, int index)
{
    if (!item) return nullptr;
    TMenuItem *line = NewItem(item->Owner(), QStringLiteral("-"));
    // An index equal to the count is valid and appends; values outside 0 to the count are turned
    // into it.
    item->Insert(index < 0 || index > item->Count() ? item->Count() : index, line);
    return line;
}

TMenuItem *AddMenuCommand(const QString &caption, TPopupMenu *menu, bool separatorFirst,
                          const TNotifyEvent &onClick)
{
    if (!menu) return nullptr;
    // The separator is added even when the menu is still empty.
    if (separatorFirst) AddMenuSeparator(menu);
    TMenuItem *item = NewItem(menu, caption);
    item->OnClick = onClick;
    menu->Items()->Add(item);
    return item;
}

TMenuItem *AddSubmenuCommand(const QString &caption, TMenuItem *parent, const TNotifyEvent &onClick)
{
    if (!parent) return nullptr;
    TMenuItem *item = NewItem(parent->Owner(), caption);
    item->OnClick = onClick;
    parent->Add(item);
    return item;
}

void DisableSubItems(TMenuItem *item)
{
    if (!item) return;
    for (int i = 0; i < item->Count(); ++i) {
        item->Items(i)->SetEnabled(false);
        DisableSubItems(item->Items(i));
    }
}

bool IsUniqueCaption(const TMenu *menu, const TMenuItem *item)
{
    if (!menu || !item) return true;
    const TMenuItem *root = menu->Items();
    for (int i = 0; i < root->Count(); ++i) {
        const TMenuItem *other = root->Items(i);
        // The item is told apart by its address, so the check works both before and after it is
        // added to the menu.
        if (other != item && SameText(other->Caption(), item->Caption())) return false;
    }
    return true;
}

TPopupMenu *CreatePopupWithItems(TComponent *owner, int count)
{
    auto *menu = new TPopupMenu(owner);
    for (int i = 0; i < count; ++i) menu->Items()->Add(new TMenuItem(menu));
    return menu;
}

bool InsertMenuAsSubmenu(TPopupMenu *source, TPopupMenu *target, int index, const QString &caption)
{
    if (!source || !target || source->Items()->Count() == 0) return false;
    TMenuItem *root = target->Items();
    if (index < 0 || index > root->Count()) index = root->Count();
    // The index moves on past the new separator: with 3 items and index 1 the separator lands at 1
    // and the submenu at 2. An empty target gets no separator and the submenu goes to 0.
    if (root->Count() > 0) root->Insert(index++, NewItem(target, QStringLiteral("-")));
    TMenuItem *sub = NewItem(target, caption);
    // Opening the submenu takes the place of popping up the source, so its preparation handler
    // runs as the click handler. It is passed on as it stands at this moment; a later change to
    // the source's OnPopup is not seen.
    sub->OnClick = source->OnPopup;
    root->Insert(index, sub);
    for (int i = 0; i < source->Items()->Count(); ++i)
        sub->Add(CopyItem(source->Items()->Items(i), target));
    return true;
}

bool IsMenuMerged(const TMenuItem *item, const TPopupMenu *menu, int position)
{
    if (!item || !menu) return false;
    // Past position 0, MergeMenuItems puts a separator at the position itself and its first copy
    // one behind. For position 2 the item to compare is therefore at 3. The two functions must
    // keep this layout in step, or repeated merges would no longer be recognised.
    const int index = position == 0 ? 0 : position + 1;
    const TMenuItem *root = menu->Items();
    if (index < 0 || index >= root->Count()) return false;
    const TMenuItem *there = root->Items(index);
    return SameText(StripHotkey(there->Caption()), StripHotkey(item->Caption())) &&
           there->Tag() == item->Tag() && there->RadioItem() == item->RadioItem() &&
           there->Action() == item->Action();
}

void MergeMenuItems(const TMenuItem *source, TPopupMenu *menu, int firstIndex, int count,
                    int position)
{
    if (!source || !menu || firstIndex < 0 || firstIndex >= source->Count()) return;
    // Cuts the block at the end of the source: 5 sub-items, firstIndex 3 and count 10 leave 2.
    count = std::min(count, source->Count() - firstIndex);
    if (count <= 0 || IsMenuMerged(source->Items(firstIndex), menu, position)) return;
    TMenuItem *root = menu->Items();
    position = std::clamp(position, 0, root->Count());
    if (position > 0) {
        // A separator already standing at the position is reused; either way the copies start
        // behind it.
        if (position >= root->Count() || !root->Items(position)->IsLine())
            root->Insert(position, NewItem(menu, QStringLiteral("-")));
        ++position;
    }
    for (int i = 0; i < count; ++i) {
        const TMenuItem *from = source->Items(firstIndex + i);
        TMenuItem *copy = CopyItem(from, menu);
        if (!from->Bitmap()->Empty()) {
            copy->SetBitmap(from->Bitmap());
            copy->Bitmap()->SetTransparent(true);
        }
        copy->SetImageIndex(from->ImageIndex());
        root->Insert(position + i, copy);
    }
    // With 4 items, position 2 and count 2, the leading separator goes to 2 and the copies to 3
    // and 4, so behind is 5. The menu now has 7 items and index 5 is not the last, so a closing
    // separator is inserted there unless one is present.
    const int behind = position + count;
    if (behind < root->Count() - 1 && !root->Items(behind)->IsLine())
        root->Insert(behind, NewItem(menu, QStringLiteral("-")));
}

TPopupMenu *PopupFromMenuItems(TMenuItem *item, TImageList *images, TComponent *owner)
{
    if (!item || item->Count() == 0) return nullptr;
    auto *menu = new TPopupMenu(owner);
    menu->SetImages(images);
    // Taking the first sub-item until none is left keeps the order, and the shrinking list needs
    // no index.
    while (item->Count() > 0) {
        TMenuItem *sub = item->Items(0);
        item->Remove(sub);
        menu->Items()->Add(sub);
    }
    return menu;
}

// ---- Dialogs ---------------------------------------------------------------------------------

bool EditFontProp(TObject *object, const QString &propName)
{
    const TPropInfo *prop = object ? GetPropInfo(object, propName) : nullptr;
    if (!prop || prop->Kind() != tkClass) return false;
    auto *value = dynamic_cast<TPersistent *>(prop->GetObj(object));
    if (!value) return false;
    TFontDialog dialog(nullptr);
    // The dialog works on its own font, so cancelling leaves the property untouched.
    dialog.Font()->Assign(value);
    if (!dialog.Execute()) return false;
    value->Assign(dialog.Font());
    if (prop->IsWritable())
        prop->SetObj(object, value); // lets the owner's setter report the change
    return true;
}

bool EditColorProp(TObject *object, const QString &propName)
{
    const TPropInfo *prop = object ? GetPropInfo(object, propName) : nullptr;
    if (!prop || prop->Kind() != tkInteger || !prop->GetOrd) return false;
    TColorDialog dialog(nullptr);
    dialog.SetColor(TColor(prop->GetOrd(object)));
    if (!dialog.Execute()) return false;
    if (prop->IsWritable()) prop->SetOrd(object, dialog.Color());
    return true;
}

namespace {

std::unique_ptr<IPictureDialog> MakePictureDialog()
{
    // The factory may be unset or may return null; callers treat both as no dialog and return
    // false.
    const auto &make = DialogServices().CreatePictureDialog;
    return make ? make(Screen().ActiveForm()) : nullptr;
}

} // namespace

bool EditPictureInDialog(TGraphic *graphic, bool bitmapMode,
                         const std::function<void(TObject *)> &callback, TObject *callbackObject)
{
    if (!graphic) return false;
    std::unique_ptr<IPictureDialog> dialog = MakePictureDialog();
    if (!dialog) return false;
    if (bitmapMode || dynamic_cast<TBitmap *>(graphic)) dialog->SetBitmapMode();
    dialog->SetPicture(graphic);
    if (dialog->ShowModal() != 1) return false;
    // The callback runs before the assignment, so it still finds the old graphic in place.
    if (callback) callback(callbackObject);
    graphic->Assign(dialog->Picture()->Graphic());
    return true;
}

bool EditPictureInDialog(TPicture *picture, const std::function<void(TObject *)> &callback,
                         TObject *callbackObject)
{
    if (!picture) return false;
    std::unique_ptr<IPictureDialog> dialog = MakePictureDialog();
    if (!dialog) return false;
    dialog->SetPicture(picture->Graphic());
    if (dialog->ShowModal() != 1) return false;
    if (callback) callback(callbackObject);
    picture->Assign(dialog->Picture());
    return true;
}

bool EditPictureProp(TObject *object, const TPropInfo *prop)
{
    if (!object || !prop || prop->Kind() != tkClass) return false;
    TObject *value = prop->GetObj(object);
    // A null property value fails both casts and ends in false, so an unset picture property
    // cannot be edited here.
    auto *graphic = dynamic_cast<TGraphic *>(value);
    auto *picture = dynamic_cast<TPicture *>(value);
    if (!graphic && !picture) return false;
    std::unique_ptr<IPictureDialog> dialog = MakePictureDialog();
    if (!dialog) return false;
    if (dynamic_cast<TBitmap *>(value)) dialog->SetBitmapMode();
    if (SameText(prop->Name, QStringLiteral("Icon"))) dialog->SetIconMode();
    dialog->SetPicture(graphic ? graphic : picture->Graphic());
    if (dialog->ShowModal() != 1) return false;
    TPersistent *result =
        graphic ? static_cast<TPersistent *>(dialog->Picture()->Graphic()) : dialog->Picture();
    // A writable property is changed through its setter, so the owner notices. A read-only one
    // still holds an object whose content can be replaced in place.
    if (prop->IsWritable())
        prop->SetObj(object, result);
    else if (graphic)
        graphic->Assign(result);
    else
        picture->Assign(result);
    return true;
}
