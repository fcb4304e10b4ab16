#pragma once
// The view settings dialog: a view's look and behaviour settings as rows of the property form,
// in the order users find them; the values go back into the view when the user confirms.

#include <QString>

class TObject;

/// The text a setting or a member of a setting's choices shows in the dialog: the user's
/// language table's translation of the name, else the program's own text for it, else the name
/// split into words.
QString ViewSettingCaption(const QString &name);

/// Shows the view's look and behaviour settings in the property dialog under the caption
/// ("View" when empty); they reach the view on Do It. The selector "-cf" leaves the view's colour
/// and font out, "-f" its font; any other selector names further settings of the view to show
/// after the common ones ("A;B" or "A,B"). Offered options, when given ("0,1,2"), add the
/// "Options" row with only those members. With offerApplyToAll the dialog also asks whether the
/// settings are for every node ("Set for All"), answered in applyToAll. True when the user
/// confirmed.
bool EditViewSettings(const QString &caption, const QString &selector, TObject *view,
                      const QString &offeredOptions, bool offerApplyToAll, bool &applyToAll);
