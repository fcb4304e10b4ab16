#pragma once
// Three small helpers of the views. The roller is the auto-scroll indicator a middle click puts
// on a view: while it is shown, the pointer's distance above or below it sets the direction and
// pace at which the view gets Up/Down (or Page Up/Page Down) keys. The camouflage is a snapshot
// of a control shown in its place while it rebuilds. TZqSaveDialog is the save dialog for buses
// and exports, titled and filtered from the bus, the node or a subject.

#include "platform/classes/component.h"

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>

class TDatabus;
class TProtoNode;

/// The auto-scroll indicator; one instance for the program (see ShowRoller).
class TRoller : public QWidget {
public:
    TRoller();
    ~TRoller() override;

    /// Shows the roller centred on (x, y) of the control, or stops it when it is showing or
    /// no control is given.
    void Start(QWidget *control, int x, int y);
    void Stop();
    void SetKeys(int upKey, int downKey);
    /// The pointer's offset above the roller's centre row (negative below).
    int Offset() const { return m_offset; }
    int Delay() const { return m_delay; }
    int MaxDelay() const { return m_maxDelay; }
    /// Cursor number: 1 neutral, 2 up, 3 down.
    int CursorKind() const { return m_cursorKind; }
    QWidget *Control() const { return m_control; }
    /// Takes a pointer row of the control's client area (what a mouse move reports).
    void PointerMoved(int controlY);
    /// One 10 ms step of the timer.
    void Tick();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void SetCursorKind(int kind);
    QPointer<QWidget> m_control;
    QTimer m_timer;
    int m_upKey = Qt::Key_Up;
    int m_downKey = Qt::Key_Down;
    int m_maxDelay = 30;
    int m_delay = 30;
    int m_ticks = 0;
    int m_offset = 0;
    int m_cursorKind = 1;
    bool m_stopping = false;
};

/// Shows the program's roller on the control at (x, y) of its client area; page mode sends
/// Page Up/Page Down instead of Up/Down.
void ShowRoller(QWidget *control, int x, int y, bool pageMode);
bool IsRollerShown();
/// Stops the roller when it is shown.
void HideRoller();
/// While the roller is shown, the application cursor follows the roller's.
void SyncRollerCursor();
/// The roller instance; null before the first ShowRoller.
TRoller *Roller();

/// A snapshot of a control at its current size.
class TCamouflage {
public:
    explicit TCamouflage(QWidget *control);
    const QPixmap &Bitmap() const { return m_bitmap; }

private:
    QPixmap m_bitmap;
};

/// The program's save dialog for buses and exports.
class TZqSaveDialog : public TComponent {
    LV_CLASS(TZqSaveDialog)

public:
    explicit TZqSaveDialog(TComponent *owner = nullptr);
    ~TZqSaveDialog() override;

    TDatabus *DataBus() const { return m_dataBus; }
    void SetDataBus(TDatabus *bus);
    TProtoNode *Node() const { return m_node; }
    void SetNode(TProtoNode *node) { m_node = node; }
    bool ExportFlag() const { return m_export; }
    void SetExportFlag(bool value) { m_export = value; }
    bool BusForms() const { return m_busForms; }
    void SetBusForms(bool value) { m_busForms = value; }
    QString Subject() const { return m_subject; }
    void SetSubject(const QString &value) { m_subject = value; }

    QString Title() const { return m_title; }
    /// Class-library form: "Description|pattern|Description|pattern".
    QString Filter() const { return m_filter; }
    int FilterIndex() const { return m_filterIndex; }
    void SetFilterIndex(int value);
    QString DefaultExt() const { return m_defaultExt; }
    QString FileName() const { return m_fileName; }
    void SetFileName(const QString &value) { m_fileName = value; }
    QString InitialDir() const { return m_initialDir; }
    void SetInitialDir(const QString &value) { m_initialDir = value; }

    /// Prepares title, filter and default extension, then runs the dialog; true when a name was
    /// chosen.
    bool Execute();
    /// Title and filter from the bus, node or subject (done by Execute).
    void Prepare();

    /// How the dialog runs: empty runs the system's file dialog; tests put an answer here.
    static std::function<bool(TZqSaveDialog *dialog)> &Runner();

    void Notification(TComponent *component, TOperation operation) override;

private:
    TDatabus *m_dataBus = nullptr;
    TProtoNode *m_node = nullptr;
    bool m_export = false;
    bool m_busForms = false;
    QString m_subject;
    QString m_title;
    QString m_filter;
    int m_filterIndex = 1;
    QString m_defaultExt;
    QString m_fileName;
    QString m_initialDir;
};

/// Runs a save dialog for the subject; true and the chosen name when one was chosen.
bool PromptSaveFileName(const QString &subject, bool busForms, QString &fileName);
