#pragma once
// The catch form of TOnFailure, for paths that every record passes: a try block costs nothing
// until something throws, where the guard asks the runtime for the count of exceptions in
// flight on the way in and on the way out.

/// Runs `body`; when it throws, runs `undo` and lets the exception go on. An exception of
/// `undo` itself is dropped so that it does not hide the first one.
template <typename Body, typename Undo>
void UndoOnThrow(Body &&body, Undo &&undo)
{
    try {
        body();
    } catch (...) {
        try {
            undo();
        } catch (...) {
            // The first failure is the one reported.
        }
        throw;
    }
}
