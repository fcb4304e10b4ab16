#pragma once
// Workers that walk the bus files ("*.zqm") of a folder and change each one: TBusImporter
// rewrites every file in the present format, TPropDealer deals one change out to every file
// (About data, database names, metadata), TUpdaterThread updates bus files from reference
// copies. Each file is read into a private bus of the worker (in design mode: none of its
// tasks runs), changed, stamped and saved; no bus the program has open is touched. The wait
// dialog hears of the current file only through the main thread.

#include "lumivane/foundation/iter_thread.h"

#include <QString>
#include <functional>
#include <memory>

class TDatabus;

/// The walk over "*.zqm" files, made suspended, freed when it ends, at normal priority.
class TBusFileThread : public TFileThread {
    Q_OBJECT

public:
    TBusFileThread(const QString &caption, const QString &folder, bool includeSubfolders,
                   std::function<void(TIterThread *sender)> onDone = {});

protected:
    /// Shows the current file, runs Step on it, then steps the progress.
    void ItemDone() override;
    virtual void Step(const QString &path) = 0;
};

/// Rewrites every bus file of the folder in the present format with a new modification date.
class TBusImporter : public TBusFileThread {
    Q_OBJECT

public:
    using TBusFileThread::TBusFileThread;

protected:
    void Step(const QString &path) override;
};

/// What a property dealer gives every bus file.
enum TDealMode { dmPushAbout = 0, dmReplaceDatabaseName = 1, dmCorrectMetadata = 2 };

/// Deals a change out to every bus file of the folder: the About data of a source bus, a
/// database name replaced ("*" replaces every one), or the metadata corrected.
class TPropDealer : public TBusFileThread {
    Q_OBJECT

public:
    /// The source bus's About data is copied now: the worker never reads the open bus.
    TPropDealer(TDatabus *source, TDealMode mode, const QString &caption, const QString &folder,
                const QString &oldName = QString(), const QString &newName = QString());
    ~TPropDealer() override;

protected:
    void Step(const QString &path) override;

private:
    std::unique_ptr<TDatabus> m_about; // a private bus holding the source's About data
    TDealMode m_mode;
    QString m_oldName;
    QString m_newName;
};

/// Updates the bus files under the target folder from the reference files under the
/// reference folder: a reference file whose counterpart (same path relative to its folder)
/// exists is merged into it; the others are skipped.
class TUpdaterThread : public TBusFileThread {
    Q_OBJECT

public:
    /// onEnd(success) runs on the main thread when the walk ends, also after a failure
    /// or a stop.
    TUpdaterThread(const QString &caption, const QString &etalonPath, const QString &targetPath,
                   bool includeSubfolders, std::function<void(bool success)> onEnd);

    QString EtalonPath() const { return m_etalonPath; }
    QString TargetPath() const { return m_targetPath; }

protected:
    void Step(const QString &path) override;

private:
    QString m_etalonPath;
    QString m_targetPath;
    std::function<void(bool success)> m_onEnd;
};

/// Starts a bus importer over the folder and its subfolders; the thread, which frees itself.
TBusImporter *ImportBusFilesFrom(const QString &folder);
/// Lets the user choose a folder (starting at folder) and confirm message 50036, then imports
/// it; true when the import started, and then folder is the chosen one.
bool ImportBusFiles(QString &folder);
/// A property dealer over the folder and its subfolders with the title as wait caption, made
/// suspended (Resume starts it; it frees itself when it ends); its first information line is
/// old "=>" new with an old name, else the bus title.
TPropDealer *MakePropDealer(TDatabus *bus, TDealMode mode, const QString &title,
                            const QString &folder, const QString &newName = QString(),
                            const QString &oldName = QString());
/// Lets the user choose a folder (starting at the bus file's folder) and starts a property
/// dealer over it (StartPropDealer). True when it started.
bool DealProperties(TDatabus *bus, TDealMode mode, const QString &title, QString &folder,
                    const QString &newName = QString(), const QString &oldName = QString());
/// Fills the slots that reach these workers: the bus editor's property dealer and the bus
/// updater task's worker.
void InstallBusFileThreads();
