#pragma once
// Undoing on the way out of a scope: a value put back however the scope ends, and an action
// run only when the scope is left by an exception (the hand-written form of both is a
// `catch (...) { undo; throw; }`).

#include <exception>
#include <utility>

/// Sets `ref` to a value for the life of the scope and puts the old value back at its end.
template <typename T>
class TRestore {
public:
    TRestore(T &ref, T value) : m_ref(ref), m_old(ref) { m_ref = std::move(value); }
    /// Only puts the value `ref` has now back at the scope's end.
    explicit TRestore(T &ref) : m_ref(ref), m_old(ref) {}
    ~TRestore() { m_ref = std::move(m_old); }
    TRestore(const TRestore &) = delete;
    TRestore &operator=(const TRestore &) = delete;

private:
    T &m_ref;
    T m_old;
};

/// Runs `undo` when the scope is left by an exception, which then goes on unchanged (an
/// exception of `undo` itself is dropped so that it does not hide the first one); nothing when
/// the scope ends normally or after Dismiss.
template <typename F>
class TOnFailure {
public:
    explicit TOnFailure(F undo) : m_undo(std::move(undo)), m_exceptions(std::uncaught_exceptions())
    {}
    ~TOnFailure()
    {
        if (m_armed && std::uncaught_exceptions() > m_exceptions) {
            try {
                m_undo();
            } catch (...) {
                // An undo that fails must not replace the exception that is unwinding.
            }
        }
    }
    TOnFailure(const TOnFailure &) = delete;
    TOnFailure &operator=(const TOnFailure &) = delete;
    /// The scope succeeded in a way the exception test cannot see: no undo.
    void Dismiss() { m_armed = false; }

private:
    F m_undo;
    int m_exceptions;
    bool m_armed = true;
};
