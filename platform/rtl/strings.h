#pragma once

#include "platform/rtl/object.h"

#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class TStream;

enum TDuplicates { dupIgnore, dupAccept, dupError };

// A list of strings, each with an optional object, and the text forms built on it:
// Text (lines ended by CR LF), CommaText and DelimitedText (quoted items), and name=value pairs.
// Comparisons of names and items are case-insensitive unless CaseSensitive is set.
// Index errors throw EListError("List index out of bounds (n)").
class TStrings : public TObject {
public:
    TStrings();
    ~TStrings() override;

    // ---- the storage a descendant provides ----
    virtual int Count() const = 0;
    virtual QString Strings(int index) const = 0;
    virtual void SetStrings(int index, const QString &s);
    virtual TObject *Objects(int index) const;
    virtual void SetObjects(int index, TObject *object);
    virtual void Insert(int index, const QString &s) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    QString operator[](int index) const { return Strings(index); }

    // ---- list operations ----
    virtual int Add(const QString &s);
    virtual int AddObject(const QString &s, TObject *object);
    void InsertObject(int index, const QString &s, TObject *object);
    void AddStrings(const TStrings &strings);
    void AddStrings(const QStringList &strings);
    // Replaces the content (strings and objects) with a copy of source.
    virtual void Assign(const TStrings &source);
    virtual void Move(int curIndex, int newIndex);
    virtual void Exchange(int index1, int index2);
    bool Equals(const TStrings &other) const;
    virtual int IndexOf(const QString &s) const;
    int IndexOfObject(const TObject *object) const;
    QStringList ToStringList() const;

    // ---- name=value pairs ----
    // The text before the first separator; "" when a line has none.
    QString Names(int index) const;
    // The value of the first line whose name equals name; "" when there is none.
    QString Values(const QString &name) const;
    // Sets the value of name, adding "name=value" when missing; an empty value deletes the line.
    void SetValues(const QString &name, const QString &value);
    // The text after the first separator; "" when a line has none.
    QString ValueFromIndex(int index) const;
    void SetValueFromIndex(int index, const QString &value);
    // The first line with a separator whose name equals name, or -1.
    virtual int IndexOfName(const QString &name) const;
    QChar NameValueSeparator() const { return m_nameValueSeparator; }
    void SetNameValueSeparator(QChar c) { m_nameValueSeparator = c; }

    // ---- text forms ----
    QString Text() const;
    // Splits at CR LF, LF or CR; a line break at the end adds no empty line.
    virtual void SetText(const QString &text);
    QString CommaText() const;
    void SetCommaText(const QString &text);
    // Items joined by Delimiter; an item holding a control character, blank, QuoteChar or
    // Delimiter is quoted with QuoteChar and its quote characters doubled. A list of one empty
    // item gives two quote characters. Reading takes quoted items and splits unquoted text at
    // the delimiter and at blanks.
    QString DelimitedText() const;
    void SetDelimitedText(const QString &text);
    QChar Delimiter() const { return m_delimiter; }
    void SetDelimiter(QChar c) { m_delimiter = c; }
    QChar QuoteChar() const { return m_quoteChar; }
    void SetQuoteChar(QChar c) { m_quoteChar = c; }

    bool CaseSensitive() const { return m_caseSensitive; }
    virtual void SetCaseSensitive(bool value);

    // ---- updates ----
    // Between the first BeginUpdate and the last EndUpdate, change events are held back.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return m_updateCount; }

    // ---- files and streams, as 8-bit text in a code page (1251 unless told) ----
    // Reads from the stream's position to its end.
    void LoadFromStream(TStream &stream, int codePage = 1251);
    void SaveToStream(TStream &stream, int codePage = 1251) const;
    // Throw EFOpenError / EFCreateError when the file cannot be opened or created.
    void LoadFromFile(const QString &fileName, int codePage = 1251);
    void SaveToFile(const QString &fileName, int codePage = 1251) const;

    // Compares two items the way this list does: < 0, 0 or > 0.
    virtual int CompareStrings(const QString &s1, const QString &s2) const;

protected:
    // Called when the first BeginUpdate starts (true) and the last EndUpdate ends (false).
    virtual void SetUpdateState(bool updating);
    void CheckIndex(int index, int count) const;

private:
    int m_updateCount = 0;
    QChar m_delimiter = QLatin1Char(',');
    QChar m_quoteChar = QLatin1Char('"');
    QChar m_nameValueSeparator = QLatin1Char('=');
    bool m_caseSensitive = false;
};

// The string list that keeps its items itself. A sorted list keeps its items in CompareStrings
// order, refuses Insert and SetStrings ("Operation not allowed on sorted list") and treats
// duplicates by Duplicates ("String list does not allow duplicates" with dupError).
// The list never owns its objects.
class TStringList : public TStrings {
public:
    TStringList();
    ~TStringList() override;

    int Count() const override { return static_cast<int>(m_items.size()); }
    QString Strings(int index) const override;
    void SetStrings(int index, const QString &s) override;
    TObject *Objects(int index) const override;
    void SetObjects(int index, TObject *object) override;
    void Insert(int index, const QString &s) override;
    void Delete(int index) override;
    void Clear() override;
    int Add(const QString &s) override;
    int AddObject(const QString &s, TObject *object) override;
    void Exchange(int index1, int index2) override;
    int IndexOf(const QString &s) const override;

    // Binary search of a sorted list: true when found; index is where s is or would be.
    bool Find(const QString &s, int &index) const;
    virtual void Sort();
    // Sorts with compare(list, i, j) < 0 meaning item i goes first.
    void CustomSort(const std::function<int(const TStringList &, int, int)> &compare);

    bool Sorted() const { return m_sorted; }
    void SetSorted(bool value);
    TDuplicates Duplicates() const { return m_duplicates; }
    void SetDuplicates(TDuplicates value) { m_duplicates = value; }
    void SetCaseSensitive(bool value) override;

    TNotifyEvent OnChange;
    TNotifyEvent OnChanging;

protected:
    void SetUpdateState(bool updating) override;
    virtual void Changed();
    virtual void Changing();

private:
    struct Item {
        QString string;
        TObject *object = nullptr;
    };
    void InsertItem(int index, const QString &s, TObject *object);

    QList<Item> m_items;
    bool m_sorted = false;
    TDuplicates m_duplicates = dupIgnore;
};
