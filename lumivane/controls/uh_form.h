#pragma once
// The base form of the program's larger dialogs, and the mini help: a small hint-like window
// that explains the control under the help cursor with the description of the data field it
// shows (from the help table beside the data table) or a text from the configuration.

#include "platform/gui/forms.h"

#include <QString>

#include <functional>
#include <map>

class QEventLoop;
class TDataSet;
class TDataSource;

/// A control that shows data: its data source and, when it shows one field, the field's name.
/// The mini help reads the field's description through it.
class IDataBoundControl {
public:
    virtual ~IDataBoundControl() = default;
    virtual TDataSource *BoundDataSource() const = 0;
    virtual QString BoundDataField() const = 0;
};

/// The base of the program's larger dialogs: context help through the mini help (F1 and the
/// title bar's "?" button), an owner window, popup menus removed in the information kiosk, and
/// modal showing with a modal result.
class TUHForm : public TForm {
    LV_CLASS(TUHForm)

public:
    explicit TUHForm(TComponent *owner);
    ~TUHForm() override;

    /// Kept for reuse when closed (FreeUnlessCached then leaves it alone).
    bool Cached() const { return m_cached; }
    void SetCached(bool value) { m_cached = value; }
    /// The help context of the form; a control has its own in the property "helpContext".
    int HelpContext() const { return m_helpContext; }
    void SetHelpContext(int value) { m_helpContext = value; }
    /// Set whenever the form received a help request; the caller may clear it.
    bool HelpClicked() const { return m_helpClicked; }
    void SetHelpClicked(bool value) { m_helpClicked = value; }
    bool FirstShowDone() const { return m_firstShowDone; }

    /// The help request for a control (null: the form): the mini help answers for a control
    /// without a help context, otherwise the help file opens at the context.
    void HelpRequest(QWidget *control);
    /// The help context of a control: its property "helpContext", 0 when it has none.
    static int ControlHelpContext(const QWidget *control);

    /// Opens the regular help at the context (replaceable for tests).
    static std::function<void(int context)> &HelpFileHook();

    /// Clicks the form's button named "btnDoIt", else the one named "btDoIt"; true when one
    /// was clicked.
    bool DoIt();
    /// A gesture's command: do it (cmdDoIt), lock the program (cmdLock), close (cmdClose).
    void GestureCommand(int command);

protected:
    bool event(QEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    bool m_cached = false;
    bool m_helpClicked = false;
    bool m_firstShowDone = false;
    int m_helpContext = 0;
};

/// The small popup of the mini help. It closes, and frees itself, on any key, any mouse button
/// or when it or the application loses activation.
class TMiniHelpWindow : public TForm {
    LV_CLASS(TMiniHelpWindow)

public:
    TMiniHelpWindow(TComponent *owner, const QString &text, int left, int top);
    ~TMiniHelpWindow() override;

    QString Text() const { return m_text; }
    /// Computes the bounds from the text and the requested position (0: centred on the screen).
    void ComputeBounds();

    /// The text as shown: wrapped at column 45 when longer than 45 characters and without a
    /// line feed.
    static QString WrappedText(const QString &text);

protected:
    void paintEvent(QPaintEvent *e) override;
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    bool event(QEvent *e) override;

private:
    QString m_text;
    int m_left;
    int m_top;
};

/// Shows a mini-help window with the trimmed text below the control (the start-up makes this
/// the MiniHelpHook); the window is returned for tests.
TMiniHelpWindow *ShowMiniHelpWindow(QWidget *control, const QString &text);

/// The program-wide mini help: the cache of the help tables opened so far.
class TMiniHelp {
public:
    TMiniHelp() = default;
    ~TMiniHelp();
    TMiniHelp(const TMiniHelp &) = delete;
    TMiniHelp &operator=(const TMiniHelp &) = delete;

    /// True exactly when the control exists and has no help context; then shows its
    /// description, else the configuration's text for it, when there is one.
    bool ShowFor(QWidget *control);
    /// The description of the data field (or table) the control shows, from the help table
    /// beside the table; empty when there is none.
    QString GetDescription(QWidget *control);
    /// The configuration's text for a control: the value named by its object name in the
    /// table "MiniHelp,<language>,<class of its form>".
    static QString ConfigText(QWidget *control);

private:
    TDataSet *HelpTable(const QString &fileName);

    std::map<QString, TDataSet *> m_tables;
};

/// The program's mini help, made on first use.
TMiniHelp &GetMiniHelp();
/// Looks the key up (without regard to case) in the first column of the user's text heap and
/// answers the text of the third column; false when the file or the key is missing.
bool LookupTextHeap(const QString &key, QString &text);
/// Frees the program's mini help and the help tables it opened.
void FreeMiniHelp();

/// Fills MiniHelpHook with ShowMiniHelpWindow unless it is set.
void InstallMiniHelp();
