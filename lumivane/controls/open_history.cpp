/*
 * Keeps a list of recent files in memory and in a user section, and turns it into menu items that
 * call back with the chosen file. RebuildMenu reads the section afresh; Choose runs the callback
 * and then Add, which rereads, reorders and writes the list under one lock.
 */
#include "lumivane/controls/open_history.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/sync_util.h"
#include "platform/gui/guarded.h"
#include "platform/rtl/strings.h"

#include <QMenu>

#include <algorithm>

LV_PUBLISHED(TOpenHistory, TComponent)
{
    c.Prop("Key", &Self::Key, &Self::SetKey);
    c.Prop("Capacity", &Self::Capacity, &Self::SetCapacity).Default(qint32(kMaxCapacity));
}

TOpenHistory::TOpenHistory(TComponent *owner) : TComponent(owner) {}

void TOpenHistory::SetCapacity(int value)
{
    // The upper limit keeps each position to a single hexadecimal digit in the menu.
    value = std::clamp(value, 0, kMaxCapacity);
    if (value == m_capacity) return;
    m_capacity = value;
    Trim();
}

void TOpenHistory::Trim()
{
    while (m_files.size() > m_capacity) m_files.removeLast();
}

void TOpenHistory::ReadList()
{
    // The section holds "n=file" lines in order.
    TStringList lines;
    ReadUserSection(m_key, &lines);
    m_files.clear();
    for (int i = 0; i < lines.Count(); ++i) {
        const QString file = lines.ValueFromIndex(i);
        if (!file.isEmpty()) m_files << file;
    }
    Trim();
}

void TOpenHistory::WriteList()
{
    TStringList lines;
    // Stored numbers start at 1, menu positions at 0; ReadList goes by line order.
    for (int i = 0; i < m_files.size(); ++i)
        lines.Add(QString::number(i + 1) + QLatin1Char('=') + m_files[i]);
    WriteUserSection(m_key, &lines);
}

QString TOpenHistory::ItemCaption(int position, const QString &fileName)
{
    return QString::number(position, 16).toUpper() + QLatin1Char(' ') + fileName;
}

void TOpenHistory::RebuildMenu()
{
    ReadList();
    if (!m_menu) return;
    m_menu->clear();
    for (int i = 0; i < m_files.size(); ++i) {
        QAction *item = m_menu->addAction(ItemCaption(i, m_files[i]));
        // Items carry a position, not a name, so the menu must be rebuilt after the list changes.
        QObject::connect(item, &QAction::triggered, m_menu,
                         [this, i] { RunGuarded([this, i] { Choose(i); }); });
    }
}

void TOpenHistory::Choose(int position)
{
    if (!OnMenuClick || position < 0 || position >= m_files.size()) return;
    // A copy is needed because Add refills m_files while still using the name.
    const QString file = m_files[position];
    OnMenuClick(file);
    Add(file);
}

void TOpenHistory::Add(const QString &fileName)
{
    if (fileName.isEmpty()) return;
    // Read, change and write under the file's mutex (which the section calls take again),
    // so that a file another program added meanwhile stays listed.
    TMyMutex lock(GetUserDataFile(), FolderEnvironment().FileMutexTimeoutMs);
    ReadList();
    // Runs backwards so that a removal does not shift entries still to be visited.
    for (qsizetype i = m_files.size() - 1; i >= 0; --i)
        if (m_files[i].compare(fileName, Qt::CaseInsensitive) == 0) m_files.removeAt(i);
    m_files.prepend(fileName);
    Trim();
    WriteList();
}
