#pragma once
// The component helpers that work on forms, menus and the property dialogs.

#include "lumivane/foundation/component_helpers.h"

#include <QString>
#include <functional>
#include <type_traits>

class TForm;
class TGraphic;
class TImageList;
class TMenu;
class TMenuItem;
class TPicture;
class TPopupMenu;

// ---- Forms -----------------------------------------------------------------------------------

/// The first form in the owner chain, the component itself included; null when none.
TForm *GetOwnerForm(TComponent *component);
/// True when it is one of the screen's current forms.
bool IsScreenForm(const TComponent *component);
/// Focuses the form unless the program is shutting down, the form is destroying, is not one
/// of the screen's forms or cannot take focus; an exception while focusing is swallowed.
void FocusFormSafely(TForm *form);
/// Nothing for an empty variable or while the program is shutting down; otherwise repaints the
/// visible forms, clears the variable and frees the form if it is still one of the screen's
/// forms (exceptions swallowed).
void FreeFormSafely(TForm *&form);
/// FreeFormSafely unless the form publishes a Boolean property "Cached" that is True.
void FreeUnlessCached(TForm *&form);
/// The same for a variable of a form class.
template <class F>
requires(std::is_base_of_v<TForm, F> && !std::is_same_v<F, TForm>) void FreeFormSafely(F *&form)
{
    TForm *f = form;
    FreeFormSafely(f);
    if (!f) form = nullptr;
}
template <class F>
requires(std::is_base_of_v<TForm, F> && !std::is_same_v<F, TForm>) void FreeUnlessCached(F *&form)
{
    TForm *f = form;
    FreeUnlessCached(f);
    if (!f) form = nullptr;
}
/// True when the form floats and is the main form, or there is no main form.
bool IsFloatingMainForm(const TForm *form);

// ---- Menus ---------------------------------------------------------------------------------------
// New items are owned by the menu they are added to (items under an item: by that item's owner).

/// Appends an item with the caption "-" to the popup menu.
TMenuItem *AddMenuSeparator(TPopupMenu *menu);
/// Inserts an item with the caption "-" under item at index (-1 appends).
TMenuItem *AddSeparatorItem(TMenuItem *item, int index = -1);
/// Appends an item, after a separator when separatorFirst is set.
TMenuItem *AddMenuCommand(const QString &caption, TPopupMenu *menu, bool separatorFirst,
                          const TNotifyEvent &onClick);
/// Appends an item under parent.
TMenuItem *AddSubmenuCommand(const QString &caption, TMenuItem *parent,
                             const TNotifyEvent &onClick);
/// Disables every item under item, at any depth.
void DisableSubItems(TMenuItem *item);
/// False when another top-level item of the menu has the same caption (any case).
bool IsUniqueCaption(const TMenu *menu, const TMenuItem *item);
/// A popup menu owned by owner with count empty items.
TPopupMenu *CreatePopupWithItems(TComponent *owner, int count);
/// Nothing (false) when source has no items; otherwise inserts into target at index a
/// separator (when target has items) and an item with the caption whose click handler is
/// source's OnPopup, holding copies of all source items (tag, caption, radio flag, and the
/// action or else the click handler). An index beyond the end appends.
bool InsertMenuAsSubmenu(TPopupMenu *source, TPopupMenu *target, int index, const QString &caption);
/// True when the menu's item at the position (the first for position 0, else the one after
/// it) equals item in caption (accelerator marks ignored, any case), tag, radio flag and
/// action; false when there is no such item.
bool IsMenuMerged(const TMenuItem *item, const TPopupMenu *menu, int position);
/// Copies count sub-items of source from firstIndex into menu at position: nothing when the
/// item at firstIndex is merged there already; past position 0 a separator goes first (unless
/// there is one); a separator follows the block unless the item behind it is the menu's last
/// item or a separator. Copies keep tag, action or else click handler, caption, radio flag,
/// the bitmap (made transparent) and the image index.
void MergeMenuItems(const TMenuItem *source, TPopupMenu *menu, int firstIndex, int count,
                    int position);
/// Moves all sub-items of item into a new popup menu of owner that uses the image list
/// images; null when there are none.
TPopupMenu *PopupFromMenuItems(TMenuItem *item, TImageList *images, TComponent *owner);

// ---- Dialogs -------------------------------------------------------------------------------------

/// Runs the font dialog on the object's font property (TFont or font settings); copies the
/// result back on OK. False for cancel or when there is no such object property.
bool EditFontProp(TObject *object, const QString &propName = QStringLiteral("Font"));
/// Runs the colour dialog on the object's ordinal colour property; copies the result back on
/// OK. False for cancel or when there is no such property.
bool EditColorProp(TObject *object, const QString &propName = QStringLiteral("Color"));
/// Runs the record forms' picture dialog on graphic, in bitmap mode for a bitmap or when
/// bitmapMode is set. On OK the callback (when given) runs with callbackObject and the
/// dialog's graphic is assigned back. False for cancel or while no picture dialog is installed.
bool EditPictureInDialog(TGraphic *graphic, bool bitmapMode,
                         const std::function<void(TObject *)> &callback = {},
                         TObject *callbackObject = nullptr);
/// The same on a picture, which takes the dialog's graphic back in its own class (a JPEG
/// opened in the dialog stays a JPEG); never in bitmap mode.
bool EditPictureInDialog(TPicture *picture, const std::function<void(TObject *)> &callback = {},
                         TObject *callbackObject = nullptr);
/// The picture dialog on an object property holding a bitmap, a graphic or a picture (icon
/// mode for a property named "Icon"). On OK the property's setter gets the dialog's graphic
/// for a bitmap property, the whole picture otherwise.
bool EditPictureProp(TObject *object, const TPropInfo *prop);
