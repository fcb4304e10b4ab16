#include "lumivane/script/script_object.h"

#include <vector>

namespace {

// Handles are slot | generation << 20: a slot freed and reused gets a new generation, so an
// old handle that still circulates in a script never reaches the new object.
constexpr std::uint32_t kSlotBits = 20;
constexpr std::uint32_t kSlotMask = (1u << kSlotBits) - 1;
constexpr std::uint32_t kGenerationMask = 0x7FF; // keeps handles positive

struct Entry {
    TScriptObject *object = nullptr;
    std::uint32_t generation = 0;
};

struct HandleTable {
    std::vector<Entry> entries{Entry{}}; // slot 0 is never used: handle 0 is nil
    std::vector<std::uint32_t> freeSlots;
    int live = 0;
};

HandleTable &Table()
{
    static HandleTable table;
    return table;
}

Entry *EntryOf(std::int32_t handle)
{
    if (handle <= 0) return nullptr;
    const std::uint32_t h = static_cast<std::uint32_t>(handle);
    const std::uint32_t index = h & kSlotMask;
    HandleTable &t = Table();
    if (index == 0 || index >= t.entries.size()) return nullptr;
    Entry &slot = t.entries[index];
    if (!slot.object || slot.generation != (h >> kSlotBits)) return nullptr;
    return &slot;
}

} // namespace

TScriptObject::~TScriptObject()
{
    if (m_handle == 0) return;
    HandleTable &t = Table();
    const std::uint32_t index = static_cast<std::uint32_t>(m_handle) & kSlotMask;
    if (index < t.entries.size() && t.entries[index].object == this) {
        t.entries[index].object = nullptr;
        t.entries[index].generation = (t.entries[index].generation + 1) & kGenerationMask;
        t.freeSlots.push_back(index);
        --t.live;
    }
}

bool TScriptObject::InheritsFrom(const QString &className) const
{
    return ClassName().compare(className, Qt::CaseInsensitive) == 0;
}

bool TScriptObject::EvalMember(TGlue &, TExpression &, TScriptValue &)
{
    return false;
}

bool TScriptObject::AssignMember(TGlue &, TExpression &, const TScriptValue &)
{
    return false;
}

bool TScriptObject::IndexValue(TGlue &, const TScriptValue &, TScriptValue &)
{
    return false;
}

TScriptObject *TScriptObject::ChildObject(const QString &)
{
    return nullptr;
}

bool TScriptObject::AssignFrom(TScriptObject &)
{
    return false;
}

std::int32_t TScriptObject::Handle()
{
    if (m_handle != 0) return m_handle;
    HandleTable &t = Table();
    std::uint32_t index;
    if (!t.freeSlots.empty()) {
        index = t.freeSlots.back();
        t.freeSlots.pop_back();
    } else {
        if (t.entries.size() > kSlotMask)
            throw EScriptError(QStringLiteral("Too many script objects"));
        index = static_cast<std::uint32_t>(t.entries.size());
        t.entries.push_back(Entry{});
    }
    Entry &slot = t.entries[index];
    slot.object = this;
    ++t.live;
    m_handle = static_cast<std::int32_t>((slot.generation << kSlotBits) | index);
    return m_handle;
}

namespace ScriptHandles {

TScriptObject *Find(std::int32_t handle)
{
    Entry *slot = EntryOf(handle);
    return slot ? slot->object : nullptr;
}

TScriptObject *Resolve(std::int32_t handle)
{
    if (handle == 0) return nullptr;
    if (TScriptObject *object = Find(handle)) return object;
    throw EScriptError(QStringLiteral("Invalid object reference %1").arg(handle));
}

int LiveCount()
{
    return Table().live;
}

} // namespace ScriptHandles
