/*
 * Moves through a list of visited tree paths with an index, much like a browser history. Record
 * appends the tree's current path and its row picture to two lists that run in step. GoBack,
 * GoForward, ChooseFromMenu and GoToIndex only set m_currentIndex and leave the opening to
 * GoToCurrent, which hands the path to the tree and reports one that is not found. The lists hold
 * the tree's internal paths; they are turned into displayed paths only for captions, the menu and
 * the message.
 */
#include "lumivane/views/folder_list.h"

#include "lumivane/controls/flat_menu.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/views/data_tree.h"

#include <QApplication>

namespace {

// The lists are trimmed to this size before a path is added, so they can hold one more: 65 entries
// lose the oldest, and a new path makes 65 again.
constexpr int kMaxKept = 64;
constexpr int kImageSize = 16; // the pictures of the entries, as the history choice shows them
constexpr int kMsgPathNotFound = 50219; // the displayed path

} // namespace

void TFolderList::Record()
{
    if (m_tree->IsDestroying()) return;
    while (m_images.size() > kMaxKept) m_images.removeFirst();
    while (m_entries.size() > kMaxKept) m_entries.removeFirst();
    const QString path = m_tree->GetCurrentRowPath();
    // Only the last entry is compared, so a path visited again later gets a second entry.
    if (!path.isEmpty() &&
        (m_entries.isEmpty() || m_entries.last().compare(path, Qt::CaseInsensitive) != 0)) {
        m_entries.append(path);
        TPolylineNode *row = m_tree->GetCurrentItem();
        QPixmap picture = row ? m_tree->RowPicture(row) : QPixmap();
        if (!picture.isNull() && picture.size() != QSize(kImageSize, kImageSize))
            picture = picture.scaled(kImageSize, kImageSize, Qt::KeepAspectRatio,
                                     Qt::SmoothTransformation);
        // A null picture is appended too, because an index must mean the same entry in both lists.
        m_images.append(picture);
    }
    m_currentIndex = int(m_entries.size()) - 1;
}

void TFolderList::GoToCurrent()
{
    if (m_currentIndex < 0 || m_currentIndex >= m_entries.size()) return;
    const QString path = m_entries.at(m_currentIndex);
    // The wait cursor is a stack in Qt, so it is taken off on the failing way as well; the message
    // below comes after that and shows with the normal cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool found = false;
    try {
        found = m_tree->GoToPathText(path);
    } catch (...) {
        QApplication::restoreOverrideCursor();
        throw;
    }
    QApplication::restoreOverrideCursor();
    if (!found) GetPrompter()->Error({kMsgPathNotFound, m_tree->ToDisplayPath(path)});
}

bool TFolderList::CanGoBack() const
{
    return !m_tree->IsEmpty() && m_currentIndex > 0 && !m_entries.isEmpty();
}

bool TFolderList::CanGoForward() const
{
    return !m_tree->IsEmpty() && m_currentIndex >= 0 && m_currentIndex < m_entries.size() - 1;
}

void TFolderList::GoBack()
{
    if (!CanGoBack()) return;
    --m_currentIndex;
    GoToCurrent();
}

void TFolderList::GoForward()
{
    if (!CanGoForward()) return;
    ++m_currentIndex;
    GoToCurrent();
}

QString TFolderList::GetBackCaption()
{
    // An index past the end is pulled back to the last entry before it is used to read the list.
    if (m_currentIndex >= m_entries.size()) m_currentIndex = int(m_entries.size()) - 1;
    return m_currentIndex > 0 ? m_tree->ToDisplayPath(m_entries.at(m_currentIndex - 1)) : QString();
}

QString TFolderList::GetForwardCaption()
{
    if (m_currentIndex >= m_entries.size()) m_currentIndex = int(m_entries.size()) - 1;
    return m_currentIndex >= 0 && m_currentIndex < m_entries.size() - 1
               ? m_tree->ToDisplayPath(m_entries.at(m_currentIndex + 1))
               : QString();
}

void TFolderList::ChooseFromMenu()
{
    if (m_entries.isEmpty()) return;
    QStringList shown;
    for (const QString &path : m_entries) shown.append(m_tree->ToDisplayPath(path));
    TFlatMenu *menu = CreateFlatMenu(LexiconText(62), shown, m_currentIndex);
    menu->Images = m_images;
    int chosen = m_currentIndex;
    if (!TFlatMenu::Execute(menu, chosen)) return;
    if (chosen < 0 || chosen >= m_entries.size() || chosen == m_currentIndex) return;
    m_currentIndex = chosen;
    GoToCurrent();
}

void TFolderList::GoToIndex(int index)
{
    if (index < 0 || index >= m_entries.size()) return;
    m_currentIndex = index;
    GoToCurrent();
}

bool TFolderList::IsCurrent(const QString &path) const
{
    return !m_entries.isEmpty() && m_currentIndex >= 0 && m_currentIndex < m_entries.size() &&
           m_entries.at(m_currentIndex) == path;
}

void TFolderList::Clear()
{
    m_entries.clear();
    m_images.clear();
    m_currentIndex = -1;
}

void TFolderList::RenamePrefix(const QString &oldPath, const QString &newPath)
{
    if (newPath.isEmpty() || newPath.compare(oldPath, Qt::CaseInsensitive) == 0) return;
    // The renamed row's own entry and the entries of the rows below it.
    const QString below = oldPath + kPathDelimiter;
    // An old path of 5 characters keeps everything from position 5 on, delimiter included; for the
    // row's own entry nothing is left to keep.
    for (QString &entry : m_entries)
        if (entry.compare(oldPath, Qt::CaseInsensitive) == 0 ||
            entry.startsWith(below, Qt::CaseInsensitive))
            entry = newPath + entry.mid(oldPath.size());
}
