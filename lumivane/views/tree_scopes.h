#pragma once
// Scopes the data tree's code brackets its work with: tree state flags and the outline's update
// state (a window whose painting waits until the scope ends is a TFormUpdateLock).

#include "lumivane/foundation_gui/update_lock.h"
#include "lumivane/views/outline_grid.h"

// Sets tree state flags for a scope.
class TStateScope {
public:
    TStateScope(TCustomPolyline *outline, quint16 flags) : m_outline(outline), m_flags(flags)
    {
        m_outline->SetTreeState(flags, true);
    }
    ~TStateScope() { m_outline->SetTreeState(m_flags, false); }
    TStateScope(const TStateScope &) = delete;
    TStateScope &operator=(const TStateScope &) = delete;

private:
    TCustomPolyline *m_outline;
    quint16 m_flags;
};

// Brackets a stretch of work in the outline's update state.
class TOutlineUpdate {
public:
    explicit TOutlineUpdate(TCustomPolyline *outline) : m_outline(outline)
    {
        m_outline->BeginUpdate();
    }
    ~TOutlineUpdate() { m_outline->EndUpdate(); }
    TOutlineUpdate(const TOutlineUpdate &) = delete;
    TOutlineUpdate &operator=(const TOutlineUpdate &) = delete;

private:
    TCustomPolyline *m_outline;
};
