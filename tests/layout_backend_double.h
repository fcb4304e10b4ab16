#pragma once
// A desktop whose keyboard has the layouts a test gives it: the group lock and Caps Lock are
// kept in the double. Installed for the test's lifetime; the previous desktop comes back.

#include "platform/desktop/desktop_backend.h"
#include "platform/desktop/keyboard_layouts.h"

#include <memory>

class TLayoutBackEndDouble : public TDesktopBackEnd {
public:
    QList<TDisplayLayout> Layouts;
    int Group = 0;
    bool CapsOn = false;
    int Locks = 0; // group locks asked for

    bool Available() const override { return true; }
    QString Name() const override { return QStringLiteral("layouts"); }
    QList<TDisplayLayout> KeyboardLayouts() override { return Layouts; }
    int CurrentLayoutGroup() override { return Layouts.isEmpty() ? -1 : Group; }
    bool LockLayoutGroup(int group) override
    {
        ++Locks;
        if (group < 0 || group >= Layouts.size()) return false;
        Group = group;
        return true;
    }
    bool LockOn(int key) override { return key == vk::Capital && CapsOn; }
    void SetLockState(int key, bool on) override
    {
        if (key == vk::Capital) CapsOn = on;
    }

    /// Installs a double with the layouts (none: the desktop tells of no layouts).
    static TLayoutBackEndDouble *Install(QList<TDisplayLayout> layouts,
                                         std::unique_ptr<TDesktopBackEnd> &previous)
    {
        auto backEnd = std::make_unique<TLayoutBackEndDouble>();
        backEnd->Layouts = std::move(layouts);
        TLayoutBackEndDouble *raw = backEnd.get();
        previous = ReplaceDesktopBackEnd(std::move(backEnd));
        return raw;
    }
    /// US English and Russian, as `setxkbmap -layout us,ru` loads them.
    static QList<TDisplayLayout> UsRu()
    {
        return {{QStringLiteral("us"), QStringLiteral("English (US)")},
                {QStringLiteral("ru"), QStringLiteral("Russian")}};
    }
};
