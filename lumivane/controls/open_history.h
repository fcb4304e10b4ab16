#pragma once
// TOpenHistory: the files a user opened last, newest first, kept per user in a section of
// "userdata.dat" and shown as a submenu whose items are numbered "0" to "F". Every change is
// read, made and written under the file's mutex, so programs adding files at the same time
// lose none of them.

#include "platform/classes/component.h"

#include <QMenu>
#include <QPointer>
#include <QStringList>

#include <functional>

using TOpenHistoryProc = std::function<void(const QString &fileName)>;

class TOpenHistory : public TComponent {
    LV_CLASS(TOpenHistory)

public:
    static constexpr int kMaxCapacity = 16;

    explicit TOpenHistory(TComponent *owner = nullptr);

    /// The section of "userdata.dat"; "OpenHistory" unless changed.
    QString Key() const { return m_key; }
    void SetKey(const QString &value) { m_key = value; }
    /// At most 16; a smaller capacity trims the list.
    int Capacity() const { return m_capacity; }
    void SetCapacity(int value);
    /// The submenu that shows the list (not owned; forgotten when it is freed).
    QMenu *MenuItem() const { return m_menu; }
    void SetMenuItem(QMenu *menu) { m_menu = menu; }
    /// Told the file of a clicked item, which then moves to the top.
    TOpenHistoryProc OnMenuClick;

    /// The file names, newest first.
    const QStringList &Files() const { return m_files; }
    /// Reads the list again and, when there is a menu, fills it with an item per file.
    void RebuildMenu();
    /// The file goes first (any other entry of that name, in any case, goes), the list is
    /// trimmed and written.
    void Add(const QString &fileName);
    /// The caption of the item at a position: its hexadecimal digit, a blank and the file.
    static QString ItemCaption(int position, const QString &fileName);

private:
    void ReadList();
    void WriteList();
    void Trim();
    void Choose(int position);

    QString m_key = QStringLiteral("OpenHistory");
    int m_capacity = kMaxCapacity;
    QPointer<QMenu> m_menu;
    QStringList m_files;
};
