#pragma once
// A plain container of components: it owns them and, when streamed, writes and reads every owned
// component as its child, in the order of ownership. It has no properties of its own. Image
// suites and copies of several objects travel in one.

#include "platform/classes/component.h"

class TLeaflet : public TComponent {
    LV_CLASS(TLeaflet)

public:
    explicit TLeaflet(TComponent *owner = nullptr) : TComponent(owner) {}

    void GetChildren(const TGetChildProc &proc, TComponent *root) override;
};
