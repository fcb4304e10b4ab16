/*
 * Runs an action's handler and reports whether there was one to run; TAction adds a check of its
 * enabled state in front.
 */
#include "platform/gui/actions.h"

LV_PUBLISHED(TBasicAction, TComponent) {}

bool TBasicAction::Execute()
{
    // Calling an empty std::function would throw, so it is tested first.
    if (!OnExecute) return false;
    OnExecute(this);
    return true;
}

LV_PUBLISHED(TAction, TBasicAction)
{
    c.Prop("Caption", &Self::Caption, &Self::SetCaption);
    c.Prop("Enabled", &Self::Enabled, &Self::SetEnabled).Default(true);
    c.Prop("ImageIndex", &Self::ImageIndex, &Self::SetImageIndex).Default(-1);
}

bool TAction::Execute()
{
    return m_enabled && TBasicAction::Execute();
}
