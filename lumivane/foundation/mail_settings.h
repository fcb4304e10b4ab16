#pragma once
// The user's mail account: what the mail sender needs and what the mail settings page edits.

#include <QString>

struct TMailSettings {
    QString Host;
    int Port = 25;
    QString SenderName;
    QString Address;
    QString UserName;
    QString Password; // deciphered
};
