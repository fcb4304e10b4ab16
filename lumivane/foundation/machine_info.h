#pragma once
// What the support request report says about this computer (operating system and firmware as
// XML), memory figures, and where other installed software is found.

#include "platform/classes/persistent.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class TStrings;

// Base of the information objects: Refresh fills the published properties (the constructor
// runs it); AsXml wraps them in an element named after the class.
class TZqInfo : public TPersistent {
    LV_CLASS(TZqInfo)

public:
    virtual void Refresh() {}
    // The class name without its first letter ("BIOS", "OS", "WorkStation").
    QString TagName() const;
    virtual void AsXml(QString &text) const;
};

// The firmware as the system describes it (DMI in sysfs); empty where it says nothing.
class TBIOS : public TZqInfo {
    LV_CLASS(TBIOS)

public:
    TBIOS() { Refresh(); }
    void Refresh() override;
    QString Name() const { return m_name; }
    QString Date() const { return m_date; }
    QString Copyright() const { return m_copyright; }
    QString ExtendedInfo() const { return m_extendedInfo; }

private:
    QString m_name, m_date, m_copyright, m_extendedInfo;
};

// The operating system: its name and version from os-release, the kernel's version numbers.
class TOS : public TZqInfo {
    LV_CLASS(TOS)

public:
    TOS() { Refresh(); }
    void Refresh() override;
    QString Name() const { return m_name; }
    QString Version() const { return m_version; }
    quint32 BuildNumber() const { return m_build; }
    quint32 MajorVersion() const { return m_major; }
    quint32 MinorVersion() const { return m_minor; }

private:
    QString m_name, m_version;
    quint32 m_build = 0, m_major = 0, m_minor = 0;
};

// This computer: its operating system and firmware.
class TWorkStation : public TZqInfo {
    LV_CLASS(TWorkStation)

public:
    TWorkStation();
    void Refresh() override;
    TOS *OS() const { return m_os; }
    TBIOS *BIOS() const { return m_bios; }

private:
    QList<std::shared_ptr<TZqInfo>> m_parts; // owns the two below
    TOS *m_os = nullptr;
    TBIOS *m_bios = nullptr;
};

// Reads the os-release file's text into name and version (PRETTY_NAME or NAME, VERSION).
void ParseOsRelease(const QString &text, QString &name, QString &version);
// The AsXml text of a fresh TWorkStation.
void WriteWorkStationInfo(QString &text);
// Appends "<Tag Attributes>value</Tag>"; "<", ">" and "&" of the value are escaped.
void XmlElement(const QString &tag, const QVariant &value, const QString &attributes,
                QString &text);

// Memory in kilobytes: 1 total physical, 2 available physical, 3 total swap, 4 free swap,
// 5 total virtual address space, 6 its unused part; other kinds 0.
qint64 MemoryInfo(int kind);
// More than 20,000 KB of physical memory; measured once.
bool HasEnoughMemory();

// The path of an Office program registered under HKEY_LOCAL_MACHINE whose file exists, or
// empty. appName defaults to exeName without its extension.
QString FindOfficeAppPath(const QString &exeName, const QString &appName = QString());
// The engine library folder registered under HKEY_LOCAL_MACHINE, or empty.
QString GetBdeDllPath();
// The serial ports of this computer, sorted as text; strings is emptied first.
void ListSerialPorts(TStrings *strings);
