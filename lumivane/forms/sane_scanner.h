#pragma once
// TWScanner: the picture dialog's scanner client over SANE. The SANE library is loaded at run
// time (absent: text 2; without sane_init: text 1). The sources are SANE's devices; the last
// chosen one is the default. A scan reads in a worker thread and hands the picture to the
// main thread. SANE statuses map to the condition codes of the scanner's texts (catalogue
// numbers 1000 + code); an error is shown as message 50001 and ends the running operation.

#include <QImage>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <thread>

class TBitmap;

class TWScanner : public QObject {
public:
    TWScanner();
    ~TWScanner() override;

    /// Starts a scan from the current source into target (which becomes a bitmap); returns once
    /// the reading has started. With showUI our mode and resolution dialog comes first (its
    /// Cancel ends the scan silently). Errors are shown and end the operation (EAbort).
    void Acquire(TBitmap *target, bool showUI);
    /// Lets the user choose the source among SANE's devices; a cancelled choice keeps it.
    void ChooseSource();
    /// The current source (a SANE device name; the last choice of the program by default).
    QString Source() const { return m_source; }
    void SetSource(const QString &device) { m_source = device; }
    /// Device options set on the source before each scan ("mode", "resolution"...).
    void SetOption(const QString &name, const QVariant &value) { m_options[name] = value; }
    /// A scan is being read.
    bool Busy() const { return m_busy; }
    /// Processes events until the running scan has ended.
    void WaitForTransfer();

    /// Called on the main thread when a scan ended (after the picture was taken or the error
    /// was shown).
    std::function<void()> OnDone;
    /// The source chooser (names of the devices, the current index); -1 cancels.
    static std::function<int(const QStringList &devices, int current)> SourceChooser;
    /// The library loaded ("libsane.so.1"); tests point it elsewhere.
    static QString LibraryName;

    /// The condition code a SANE status stands for (-1 for a cancelled one, which is silent).
    static int ConditionOf(int saneStatus);
    /// The text code of a condition code (29 for one without its own text).
    static int ConditionTextOf(int condition);

private:
    struct TLibrary;
    void OpenManager();
    void CloseManager();
    void OpenSource();
    void CloseSource();
    void ApplyOptions();
    /// Shows the error of a SANE status for the step's text code and ends the operation.
    [[noreturn]] void Fail(int status, int textCode, bool sourceVariant);
    [[noreturn]] void FailText(int textCode);
    void Finish(const QImage &image, int status);
    bool AskSettings();

    std::unique_ptr<TLibrary> m_lib;
    void *m_handle = nullptr;
    bool m_managerOpen = false;
    QString m_source;
    std::map<QString, QVariant> m_options;
    TBitmap *m_target = nullptr;
    bool m_busy = false;
    std::thread m_worker;
};

/// The catalogue text of a scanner text code (number 1000 + code; "???" when empty).
QString ScannerText(int code);
