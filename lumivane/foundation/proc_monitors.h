#pragma once
// Monitors: run a walker (or one work method) in the main thread under a wait dialog with a
// progress bar, two info lines and a Cancel button, keeping the user interface alive between
// items. Each monitor is made, run once and freed by its entry point. Without a wait dialog
// service (no user interface) the work runs without a dialog.

#include "lumivane/foundation/iterators.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class IWaitDialog;
class TField;

/// The base of the monitors: the wait dialog (owned while shown), its texts, the progress
/// maximum and step, and the cancel flag the dialog sets when the user cancels.
class TProcMonitor {
public:
    TProcMonitor();
    virtual ~TProcMonitor();
    TProcMonitor(const TProcMonitor &) = delete;
    TProcMonitor &operator=(const TProcMonitor &) = delete;

    /// Creates the wait dialog (nothing without a wait dialog service) with the caption, the
    /// info lines, the progress maximum and the animation (0 keeps the dialog's own).
    void CreateDialog();
    /// Sets the progress maximum, also on a shown dialog unless cancelled.
    void SetMax(int value);
    /// Advances the progress bar by `Step` (when not 0 and the bar shows), then lets pending
    /// events run.
    void StepIt();
    /// Cancelled, or the program is ending, or the idle meter has fired.
    bool IsCancelled() const;
    /// Creates the dialog and shows it modeless.
    void ShowDialog();
    /// Closes a dialog the user has not cancelled (such a close is no cancel) and forgets it.
    void CloseDialog();
    /// Closes the dialog once the events queued before are handled.
    void PostClose();

    int TextEvery() const { return m_textEvery; }
    void SetTextEvery(int value) { m_textEvery = value; }
    int Max() const { return m_max; }
    /// Progress step; 0 hides the progress bar of a TWaitMonitor.
    int Step() const { return m_step; }
    void SetStep(int value) { m_step = value; }
    bool Cancelled() const { return m_cancelled; }
    void SetCancelled(bool value) { m_cancelled = value; }
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &value) { m_caption = value; }
    QString Info1() const { return m_info1; }
    void SetInfo1(const QString &value) { m_info1 = value; }
    QString Info2() const { return m_info2; }
    void SetInfo2(const QString &value) { m_info2 = value; }
    int Animation() const { return m_animation; }
    void SetAnimation(int value) { m_animation = value; }
    IWaitDialog *Dialog() const { return m_dialog.get(); }

protected:
    /// True every TextEvery-th call (every call while TextEvery is below 1).
    bool TextDue();
    /// Shows the dialog modally with `work` as its work method; without a dialog runs it.
    void RunModal(const std::function<void()> &work);
    bool m_cancelled = false;

private:
    std::unique_ptr<IWaitDialog> m_dialog;
    int m_textEvery = 0;
    int m_textCounter = 0;
    int m_max = 0;
    int m_step = 1;
    int m_animation = 0;
    QString m_caption;
    QString m_info1;
    QString m_info2;
};

/// Runs a work method while a modeless wait dialog shows.
class TCallBackMonitor : public TProcMonitor {
public:
    explicit TCallBackMonitor(std::function<void()> work) : m_work(std::move(work)) {}
    /// Shows the dialog, runs the work and closes the dialog, also after an exception.
    void RunWithDialog();

private:
    std::function<void()> m_work;
};

/// Runs a work method in a modal wait dialog (started once the dialog is first activated).
class TWaitMonitor : public TProcMonitor {
public:
    explicit TWaitMonitor(std::function<void()> work) : m_work(std::move(work)) {}
    void ShowModal();

private:
    std::function<void()> m_work;
};

/// The item method of a list walk: the item's text and object, and the cancelled flag.
using TListItemMethod = std::function<void(const QString &text, TObject *object, bool cancelled)>;
/// The file method of a file walk: the file name and the monitor's cancelled flag, which the
/// method may set to end the walk.
using TFileItemMethod = std::function<void(const QString &fileName, bool &cancelled)>;

/// Walks a string list; fewer than two items run without a dialog.
class TListMonitor : public TProcMonitor {
public:
    TListMonitor(const TStrings &items, TListItemMethod method, bool showItemText);
    void Run();
    TListIterator &Iterator() { return m_iterator; }
    /// True when a wait dialog was shown for the run.
    bool DialogShown() const { return m_dialogShown; }

private:
    void ItemDone();

    TListItemMethod m_method;
    TListIterator m_iterator;
    bool m_showItemText;
    bool m_dialogShown = false;
};

/// Walks files under a list of roots in a modal wait dialog.
class TFileMonitor : public TProcMonitor {
public:
    TFileMonitor(const QString &rootList, bool includeSubfolders, const QString &fileMask,
                 const QString &folderMask, TFileItemMethod method, bool showFileName);
    void Run();
    TFileIterator &Iterator() { return m_iterator; }

private:
    void Counted();
    void ItemDone();

    TFileItemMethod m_method;
    TFileIterator m_iterator;
    bool m_showFileName;
};

/// Walks rows of a data set in a modal wait dialog; below four progress steps it runs without
/// one. Every TextEvery-th row shows the first display field's text as the second info line.
class TModalIterator : public TProcMonitor {
public:
    /// `selection` may be null (every row).
    TModalIterator(TDataSet *dataSet, const TStrings *selection, std::function<void()> rowMethod);
    TModalIterator(TDataSet *dataSet, const QList<QByteArray> &selectedKeys,
                   std::function<void()> rowMethod);
    ~TModalIterator() override;

    void Run();
    /// The walker, made on the first run.
    TDBIterator *Iterator() const { return m_iterator.get(); }

    bool CollectFirst() const { return m_collectFirst; }
    void SetCollectFirst(bool value) { m_collectFirst = value; }
    bool Reverse() const { return m_reverse; }
    void SetReverse(bool value) { m_reverse = value; }
    bool NoAdvance() const { return m_noAdvance; }
    void SetNoAdvance(bool value) { m_noAdvance = value; }
    bool FromCurrent() const { return m_fromCurrent; }
    void SetFromCurrent(bool value) { m_fromCurrent = value; }

private:
    void RowDone();

    TDataSet *m_dataSet;
    std::function<void()> m_rowMethod;
    TField *m_displayField = nullptr;
    TStringList m_selection;
    QList<QByteArray> m_selectedKeys;
    bool m_keySelection = false;
    std::unique_ptr<TDBIterator> m_iterator;
    bool m_collectFirst = false;
    bool m_reverse = false;
    bool m_noAdvance = false;
    bool m_fromCurrent = false;
};

/// Deletes the selected rows (every row from the first when the selection is empty) under the
/// wait dialog "Table Erasing"; `rowMethod` replaces the data set's Delete when given.
void DeleteRowsModal(TDataSet *dataSet, const QList<QByteArray> &selectedKeys, const QString &info1,
                     std::function<void()> rowMethod = {});
/// Runs `rowMethod` on the selected rows (every row when the selection is empty).
void IterateRowsModal(TDataSet *dataSet, const QList<QByteArray> &selectedKeys,
                      const QString &caption, std::function<void()> rowMethod, const QString &info1,
                      const QString &info2, bool noAdvance, bool reverse, bool collectFirst,
                      bool fromCurrent);
/// Runs `itemMethod` on every entry of `strings`. False at once for an empty list, and when the
/// user pressed Cancel in this run's wait dialog; true otherwise. With `showItemText` and an
/// empty `info1`, the first info line starts as the first item cut to 32 characters.
bool IterateListModal(const QString &caption, const QString &info1, const QString &info2,
                      const TStrings &strings, TListItemMethod itemMethod, bool showItemText);
/// Runs `fileMethod` on every bus file ("*.zqm") under the roots; false when the user pressed
/// Cancel.
bool IterateFilesModal(const QString &rootList, bool includeSubfolders, TFileItemMethod fileMethod);
