#pragma once
// The internet update of the main window: the check whether a newer program or a newer version
// of the window's bus is offered under the configuration's update address, the update item at
// the end of the main menu, and the download and start of a signed setup program; also the
// check of a bus's certificate pair against a text the user types.

#include <QObject>
#include <QString>

class QAction;
class QByteArray;
class QMenuBar;
class TInetMenuItem;
class TKestrom;

class TInetUpdate : public QObject {
public:
    /// Made by the window with its menu bar, where the update item goes when first needed.
    TInetUpdate(TKestrom *window, QMenuBar *menuBar);
    /// The window's update part.
    static TInetUpdate *Of(const TKestrom *window);

    /// Main instance only: hides the item without an update address or with the check switched
    /// off, shows it for an update already known, else asks the update address.
    void CheckForUpdates();
    void StartUpdateQuery();
    /// The information file's "name=value" lines: the program's version is kept in the update
    /// watcher, the bus's in the bus's update file; the item shows for a newer one.
    void UpdateQueryDone(const QByteArray &body);
    void ShowUpdateItem();
    void HideUpdateItem();
    /// The update item's command (its shortcut); null until the item was first shown.
    QAction *UpdateItem() const { return m_item; }
    /// The update item at the right end of the menu bar; null until first shown.
    TInetMenuItem *MenuItem() const { return m_menuItem; }
    /// The update item's click: fetches the program and its signature, checks the signature,
    /// asks, writes the hand-over file, starts the program with it and closes the window.
    void DownloadAndRunUpdate();
    /// The hand-over file for the setup program (mode 0600); its path.
    QString WriteHandOverFile() const;
    /// The product whose update files the window looks for: the bus's product name, or "" for
    /// the program's own.
    QString ProductName() const;

private:
    TKestrom *m_window;
    QMenuBar *m_menuBar;
    QAction *m_item = nullptr;
    TInetMenuItem *m_menuItem = nullptr;
};

/// The notice that asks the other running instances to close (their close query runs).
QString InstanceCloseNotice();

/// Checks the pair against the text the user types: 50058 when the pair deciphers back to it,
/// 50059 when not, nothing for an empty text; 50135 when either of the pair is missing.
void CheckCertificate(TKestrom *window, const QString &seal, const QString &sign,
                      const QString &caption);
