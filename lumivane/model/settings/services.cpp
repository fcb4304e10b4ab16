/*
 * Keeps the global hook slots and forwards each call to its slot, with a fixed answer when nothing
 * is there. The slots are plain globals without a lock, so they have to be filled before other
 * threads call the wrappers.
 */
#include "lumivane/model/settings/services.h"

std::function<bool(QString &, QString &, QString &)> InputLatchLockHook;
std::function<bool(QString &, QString &)> InputLatchUnlockHook;
std::function<int(const QString &, const QString &, bool)> FindWordTokenHook;
std::function<bool(const QString &, const QString &, const QString &, QString &, bool)>
    TextBetweenWordsHook;

bool InputLatchLock(QString &userName, QString &password, QString &confirmation)
{
    return InputLatchLockHook ? InputLatchLockHook(userName, password, confirmation) : false;
}

bool InputLatchUnlock(QString &userName, QString &password)
{
    return InputLatchUnlockHook ? InputLatchUnlockHook(userName, password) : false;
}

int FindWordToken(const QString &text, const QString &word, bool first)
{
    return FindWordTokenHook ? FindWordTokenHook(text, word, first) : -1;
}

bool TextBetweenWords(const QString &text, const QString &word1, const QString &word2,
                      QString &result, bool first)
{
    result.clear();
    // The hook's own bool is dropped and only the text counts: a hook that returns true but leaves
    // result empty still gives false.
    if (TextBetweenWordsHook) TextBetweenWordsHook(text, word1, word2, result, first);
    return !result.isEmpty();
}
