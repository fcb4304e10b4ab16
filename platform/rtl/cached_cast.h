#pragma once
// A dynamic_cast for paths that ask the same question of objects of a few classes again and
// again (a handler run for every row asking what kind of data set it serves). The answer
// depends only on the object's class and on which of its subobjects the pointer names: each
// thread keeps the last few answers per pair of types, so only the first object of a class
// walks the class hierarchy. (Without virtual bases, which this code base does not use, an
// object's class and the place of the pointer in it fix the answer also while the object is
// built or destroyed.)

#include <array>
#include <cstddef>
#include <type_traits>
#include <typeinfo>

/// dynamic_cast<To *>(from), remembering the answer for the class of `from`.
template <typename To, typename From>
To *CachedCast(From *from)
{
    static_assert(std::is_polymorphic_v<From>, "CachedCast needs a polymorphic source type");
    using Byte = std::conditional_t<std::is_const_v<From>, const char, char>;
    using Whole = std::conditional_t<std::is_const_v<From>, const void, void>;
    if (!from) return nullptr;
    struct TAnswer {
        const std::type_info *Type = nullptr;
        std::ptrdiff_t FromOffset = 0; // of `from` in its whole object
        std::ptrdiff_t ToOffset = 0;   // of the answer in the whole object
        bool Found = false;
    };
    constexpr std::size_t kAnswers = 4;
    thread_local std::array<TAnswer, kAnswers> answers{};
    thread_local std::size_t next = 0;
    // The object's class, read from its virtual table. An object of the class asked for
    // itself needs neither the walk nor the answers (known by the one description of its class
    // in the program; a class described twice takes the walk).
    const std::type_info *type = &typeid(*from);
    if constexpr (std::is_base_of_v<std::remove_cv_t<From>, std::remove_cv_t<To>>)
        if (type == &typeid(To)) return static_cast<To *>(from);
    Byte *whole = static_cast<Byte *>(dynamic_cast<Whole *>(from));
    const std::ptrdiff_t fromOffset = reinterpret_cast<const char *>(from) - whole;
    for (const TAnswer &answer : answers)
        if (answer.Type == type && answer.FromOffset == fromOffset)
            return answer.Found ? reinterpret_cast<To *>(whole + answer.ToOffset) : nullptr;
    To *to = dynamic_cast<To *>(from);
    TAnswer &answer = answers[next];
    next = (next + 1) % kAnswers;
    answer.Type = type;
    answer.FromOffset = fromOffset;
    answer.Found = to != nullptr;
    answer.ToOffset = to ? reinterpret_cast<const char *>(to) - whole : 0;
    return to;
}
