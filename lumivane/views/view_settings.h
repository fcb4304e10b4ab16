#pragma once
// The view settings dialog: the published properties a view declares itself (switches,
// choices, sets, numbers, colours and texts) in one form; the values go back into the view when
// the user confirms, each through the view's own property setter.

#include <QString>

class TObject;

/// The text a setting or a member of a setting's choices shows in the dialog: the user's
/// language table's translation of the name, else the program's own text for it, else the name
/// split into words.
QString ViewSettingCaption(const QString &name);

/// Shows the view's settings under the caption ("View" when empty). The selector "-cf" leaves
/// the view's colour and font out, "-f" its font. Offered options, when given ("0,1,2"), are the ordinals of the "Options" set the
/// user may switch; its other members are kept as they are. With offerApplyToAll the dialog also
/// asks whether the settings are for every node ("Set for All"), answered in applyToAll. True
/// when the user confirmed.
bool EditViewSettings(const QString &caption, const QString &selector, TObject *view,
                      const QString &offeredOptions, bool offerApplyToAll, bool &applyToAll);
