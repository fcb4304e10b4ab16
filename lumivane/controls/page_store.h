#pragma once
// The page store of one print preview: every recorded page, as the picture's own saved bytes,
// back to back in one stream (memory, or a temporary file), with only one page held as a
// picture at a time. Beside each page's 64-bit start the store keeps whether the page draws
// images, so that printing can tell which pages need the raster path.

#include <QPicture>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QIODevice;

/// True when playing the picture draws a pixmap or an image.
bool PictureDrawsImages(const QPicture &picture);

class TMetafileList {
public:
    TMetafileList();
    ~TMetafileList();
    TMetafileList(const TMetafileList &) = delete;
    TMetafileList &operator=(const TMetafileList &) = delete;

    /// Appends the page at the stream's end (making the stream first); returns its index.
    int Add(const QPicture &page);
    int Count() const { return int(m_offsets.size()); }
    /// Loads page index (from 0) into the one cached picture unless it is there already and
    /// returns it; the caller must not keep it across another call. Throws on a bad index or a
    /// page that cannot be read.
    QPicture &GetMetafile(int index);
    /// The user of the cached page changed it: the page is written back in place, the pages
    /// after it move by the difference in size, and OnCurrentChange tells so.
    void CachedPageChanged();
    /// Removes every page and the stream (deleting the temporary file); fires OnChange.
    void Clear();

    bool UseTempFile() const { return m_useTempFile; }
    /// Moves the pages into a stream of the other kind; a temporary file that is left is
    /// deleted.
    void SetUseTempFile(bool value);
    /// The temporary file's path; empty when pages are kept in memory.
    QString TempFileName() const { return m_tempFileName; }

    /// Where page index starts in the stream.
    std::int64_t Offset(int index) const { return m_offsets.at(size_t(index)); }
    /// The page's size in the stream.
    std::int64_t PageSize(int index) const;
    /// Whether page index draws images.
    bool DrawsImages(int index) const { return m_images.at(size_t(index)); }
    /// The stream's size (0 without a stream).
    std::int64_t StreamSize() const;
    /// Index of the page held as a picture; -1 when none.
    int CachedIndex() const { return m_cachedIndex; }
    /// How many times a page was read from the stream.
    int Loads() const { return m_loads; }

    /// The number of pages changed.
    std::function<void()> OnChange;
    /// The content of page index changed.
    std::function<void(int index)> OnCurrentChange;

private:
    void CreateStream();
    void DropStream();
    QByteArray ReadBytes(std::int64_t from, std::int64_t count);
    void Truncate(std::int64_t size);

    std::unique_ptr<QIODevice> m_stream;
    std::vector<std::int64_t> m_offsets;
    std::vector<bool> m_images;
    QString m_tempFileName;
    bool m_useTempFile = false;
    int m_cachedIndex = -1;
    QPicture m_cachedPage;
    int m_loads = 0;
};
