/*
 * Passes each owned component to the streaming callback, ignoring the root argument.
 */
#include "lumivane/foundation/leaflet.h"

LV_PUBLISHED(TLeaflet, TComponent) {}

void TLeaflet::GetChildren(const TGetChildProc &proc, TComponent *)
{
    const QList<TComponent *> children = ComponentList();
    for (TComponent *child : children) proc(child);
}
