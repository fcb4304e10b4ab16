#pragma once
// The main window's cool bar: four bands, the button bar with the bus actions, the animate bar
// with the busy indicator (and the window buttons in full-screen mode), the combo bar with the
// search box and its buttons, and the task bar the task spreader fills. Which bands show and
// where they lie is kept in the open bus's work style.

#include "platform/gui/cool_bar.h"

#include <QList>

#include <array>

#include <functional>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class TDatabus;
class TBarSetup;
class TGradient;
class TWorkStyle;

/// The first of the controls (their right edges, in order) that is not wholly visible in a
/// client area of the given width; -1 when all are.
int FirstClippedControl(const QList<int> &rightEdges, int clientWidth);
/// The combo's width that fills its bar: the bar's width less the combo's left, the widths of
/// the controls after it and 5.
int FitComboWidth(int barWidth, int comboLeft, const QList<int> &laterWidths);

class TBusCoolBar : public TCoolBar {
public:
    explicit TBusCoolBar(QWidget *owner);
    ~TBusCoolBar() override;

    QToolBar *ButtonBar() const { return m_buttonBar; }
    QToolBar *AnimateBar() const { return m_animateBar; }
    QToolBar *ComboBar() const { return m_comboBar; }
    QToolBar *TaskBar() const { return m_taskBar; }
    TCoolBand *ButtonBand() const { return Bands(IndexOfBar(m_buttonBar)); }
    TCoolBand *AnimateBand() const { return Bands(IndexOfBar(m_animateBar)); }
    TCoolBand *ComboBand() const { return Bands(IndexOfBar(m_comboBar)); }
    TCoolBand *TaskBand() const { return Bands(IndexOfBar(m_taskBar)); }
    /// The busy indicator of the animate bar.
    TGradient *Indicator() const { return m_indicator; }
    /// The window buttons of the animate bar: minimise, restore, close.
    QToolButton *WindowButton(int index) const { return m_windowButtons[index]; }
    /// The search box of the combo bar (set by the owner) and the combo bar's extra buttons.
    void SetCombo(QWidget *combo);
    QWidget *Combo() const { return m_combo; }
    QToolButton *ExtraButton(int index) const { return m_extraButtons[index]; }

    TDatabus *DataBus() const { return m_bus; }
    void SetDataBus(TDatabus *bus) { m_bus = bus; }

    /// Shows the bands and restores their layout from the bus's style.
    void ApplyStyle();
    void ApplyLayout();
    /// Writes the bands' index, width and break into the style (not while updating).
    void StoreLayout();
    /// The animate band shows with any other band; the combo bar's extra buttons stand in for
    /// the hidden button band.
    void UpdateBandDependents();
    /// The indicator takes the style's busy look.
    void ApplyBusyStyle();
    void StoreBusyStyle();
    /// The indicator's right-click menu; its Properties item edits the busy look in the
    /// program's property dialog and shows only when the program has one.
    QMenu *IndicatorMenu() const { return m_indicatorMenu; }
    /// Stops the animation and sets the menu's items; false when it has none to show.
    bool PrepareIndicatorMenu();
    void EditBusyStyle();
    bool IsToolBarShown() const;
    bool IsFolderGuideShown() const;
    bool IsTaskBarShown() const;
    void SetToolBarShown(bool value);
    void SetFolderGuideShown(bool value);
    void SetTaskBarShown(bool value);
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return m_updates > 0; }
    /// Starts or stops the busy indicator (stopped while shutting down or hidden).
    void Animate(bool on);
    /// The chevrons of the button and task bands from their last control.
    void UpdateChevrons();
    /// The chevron menu of band: its first control not wholly visible and every later one.
    void FillChevronMenu(TCoolBand *band);
    QMenu *ChevronMenu() const { return m_chevronMenu; }
    /// Adds an action to the combo bar after the search box and its other buttons.
    void AddComboButton(QAction *action);
    /// Binds the extra buttons (up, back, forward) to actions, or unbinds them (none).
    void BindExtraButtons(const QList<QAction *> &actions);
    /// The bottom bar took over Do It and Apply: the button bar's first three positions (Do It,
    /// Apply and the separator after them) leave the bar.
    void HideDoItButtons();
    /// The bottom bar hid: the three positions are back at the front of the button bar.
    void ShowDoItButtons();
    bool DoItButtonsHidden() const { return !m_doItActions.isEmpty(); }
    /// Widens the search box to fill the combo bar.
    void FitCombo();

    /// The button band was hidden: the owner binds the extra buttons.
    std::function<void()> OnComboButtons;
    /// The task band turned visible.
    std::function<void()> OnTaskBarVisible;
    /// Window button 2.
    std::function<void()> OnRestoreForm;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    /// A band and the style's settings of the bar it carries.
    struct TBandSetup {
        TCoolBand *Band;
        TBarSetup *Setup;
    };
    /// The task, folder-guide and button bands with their settings in the style.
    std::array<TBandSetup, 3> BandSetups(TWorkStyle *style) const;
    int IndexOfBar(QToolBar *bar) const;
    TWorkStyle *Style() const;
    void CheckTaskBarVisible();
    void RefreshExtraButtons();

    TDatabus *m_bus = nullptr;
    QToolBar *m_buttonBar;
    QToolBar *m_animateBar;
    QToolBar *m_comboBar;
    QToolBar *m_taskBar;
    TGradient *m_indicator;
    QToolButton *m_windowButtons[3];
    QToolButton *m_extraButtons[3];
    QAction *m_extraActions[3];
    QList<QAction *> m_extraBound;
    // The first three actions of the button bar while the bottom bar holds Do It and Apply.
    QList<QAction *> m_doItActions;
    QAction *m_extraSeparator = nullptr;
    QAction *m_comboAction = nullptr;
    QWidget *m_combo = nullptr;
    QMenu *m_chevronMenu;
    QMenu *m_indicatorMenu;
    int m_updates = 0;
    bool m_taskBarVisible = false;
};
