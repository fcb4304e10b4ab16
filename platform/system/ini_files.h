#pragma once
// INI files: sections of "key=value" lines. The file is kept line by line, so comments, blank
// lines and the order of sections and keys survive a change; only changed lines are rewritten.
// Section and key names compare without regard to case; keys and values are trimmed of blanks.
//
// Text is read in the file's own encoding: UTF-8 when the file starts with a UTF-8 byte-order
// mark, UTF-16 with a UTF-16 mark, otherwise the code page given (1251 by default), and written
// back the same way. When a written text does not fit the code page, the file is saved as UTF-8
// with a byte-order mark instead, so that nothing is lost.

#include "platform/rtl/object.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TStrings;

// The whole file in memory: changes stay there until UpdateFile. A missing file reads as empty.
class TMemIniFile : public TObject {
public:
    // Reads the file; raises EFOpenError when it exists but cannot be read.
    explicit TMemIniFile(const QString &fileName, int codePage = 1251);
    ~TMemIniFile() override;
    TMemIniFile(const TMemIniFile &) = delete;
    TMemIniFile &operator=(const TMemIniFile &) = delete;

    const QString &FileName() const noexcept;

    QString ReadString(const QString &section, const QString &key,
                       const QString &defaultValue) const;
    void WriteString(const QString &section, const QString &key, const QString &value);
    // Decimal, or hexadecimal with "0x" or "$"; the default when missing or not a number.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    void WriteInteger(const QString &section, const QString &key, int value);
    // A number other than 0 is true; "true"/"false" are read too. Written as "1" or "0".
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;
    void WriteBool(const QString &section, const QString &key, bool value);
    // "." or "," as the decimal separator; written with ".".
    double ReadFloat(const QString &section, const QString &key, double defaultValue) const;
    void WriteFloat(const QString &section, const QString &key, double value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    // The keys of a section, in file order.
    QStringList ReadSection(const QString &section) const;
    void ReadSection(const QString &section, TStrings *strings) const;
    // The section names, in file order.
    QStringList ReadSections() const;
    void ReadSections(TStrings *strings) const;
    // The "key=value" lines of a section, in file order.
    QStringList ReadSectionValues(const QString &section) const;
    void ReadSectionValues(const QString &section, TStrings *strings) const;
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);

    // The file's lines as they stand in memory, and replacing them all.
    QStringList GetStrings() const;
    void SetStrings(const QStringList &lines);
    void GetStrings(TStrings *strings) const;
    void SetStrings(const TStrings *strings);

    // Writes the file atomically (see atomic_file.h); raises EFCreateError on failure.
    void UpdateFile();
    // Forgets the changes and reads the file again.
    void Reload();

protected:
    // Called before every read; TIniFile re-reads a file that changed.
    virtual void BeforeRead() const {}
    // Runs one change of the lines (`edit` returns whether it changed anything). Here it only
    // changes memory; TIniFile runs it on the file.
    virtual void Edit(const std::function<bool()> &edit);

    struct Data;
    std::unique_ptr<Data> d;
};

// Works on the file itself: every read sees the file as it is now and every change is saved at
// once, as the system's own INI functions do. A change takes the file's lock, reads the file
// afresh, changes it and replaces it before letting go, so programs writing keys of one file at
// the same time lose none of them.
class TIniFile : public TMemIniFile {
public:
    explicit TIniFile(const QString &fileName, int codePage = 1251);

protected:
    void BeforeRead() const override;
    void Edit(const std::function<bool()> &edit) override;
};
