#pragma once
// TFolderList: the history of the paths the data tree went through, oldest first, with the
// picture each row had when it was recorded. Back and forward move through it without cutting
// anything off; a new path is always appended at the end. At most 65 paths are kept.

#include <QList>
#include <QPixmap>
#include <QStringList>

class TDataTree;

class TFolderList {
public:
    explicit TFolderList(TDataTree *tree) : m_tree(tree) {}

    TDataTree *Tree() const { return m_tree; }
    /// The recorded paths (the tree's internal form), oldest first.
    const QStringList &Entries() const { return m_entries; }
    const QList<QPixmap> &Images() const { return m_images; }
    int Count() const { return int(m_entries.size()); }
    /// The entry shown now; -1 for an empty list.
    int CurrentIndex() const { return m_currentIndex; }

    /// Adds the tree's current path unless it equals the last entry (ignoring case); the last
    /// entry becomes current either way.
    void Record();
    /// Opens the current entry's path; a path that no longer exists is reported (message
    /// 50219) and stays in the list.
    void GoToCurrent();
    void GoBack();
    void GoForward();
    bool CanGoBack() const;
    bool CanGoForward() const;
    /// The displayed path of the earlier (later) entry; empty when there is none.
    QString GetBackCaption();
    QString GetForwardCaption();
    /// Lets the user pick an entry; another entry than the current one is opened.
    void ChooseFromMenu();
    /// Makes the entry current and opens it (nothing for an index outside the list).
    void GoToIndex(int index);
    bool IsCurrent(const QString &path) const;
    void Clear();
    /// Entries that start with the old path start with the new one instead.
    void RenamePrefix(const QString &oldPath, const QString &newPath);

private:
    TDataTree *m_tree;
    QStringList m_entries;
    QList<QPixmap> m_images;
    int m_currentIndex = -1;
};
