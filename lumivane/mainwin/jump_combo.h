#pragma once
// The jump combo of the main window's cool bar: the tree drop-down edit in which the user types
// a node path or a search text, or picks a row of the data tree. Its search settings are those
// of the bus's selected node's locator.

#include "lumivane/controls/tree_menu.h"

#include <functional>

class QColor;
class TDatabus;
class TLocatorSetup;

class TJumpCombo : public TTreeMenu {
public:
    explicit TJumpCombo(QWidget *parent = nullptr);

    TDatabus *DataBus() const { return m_bus; }
    void SetDataBus(TDatabus *bus) { m_bus = bus; }

    /// A node is selected and the program has a locator settings dialog.
    bool HasLocator() const override;
    /// The node's search delay (never below 0); 350 without a node.
    int GetSearchDelay() const override;
    bool IsIncremental() const override;
    bool IsAutoComplete() const override;
    /// The class of the bus's current field extension when it is a plain one, so that each
    /// field kind keeps its own history; else the base key.
    QString GetLookupKey() const override;
    /// Shows the selected node's locator settings (its search fields offered unless it is an
    /// agile node); confirmed for all, every other node of the bus takes them.
    void EditLocator() override;

    /// The locator settings dialog: (caption, settings, offer search fields, out apply to all)
    /// -> confirmed. Unset while the program has none (the designer brings it).
    static std::function<bool(const QString &caption, TLocatorSetup *locator,
                              bool offerSearchFields, bool &applyToAll)> &
    LocatorDialog();

    /// The combo flashes light green (found) or pink (not found) when the selected node's
    /// locator asks for colour animation.
    void FlashFound();
    void FlashNotFound();
    /// Shows the colour, its own, the colour ... (repeats + 1 steps, 50 ms each) while the
    /// combo is visible, then its own colour again.
    void FlashCombo(const QColor &color, int repeats);

    /// A key pressed in the combo; set handled to keep it from the edit.
    std::function<void(QKeyEvent *event, bool &handled)> OnKeyDown;

    /// The combo's top within its bar.
    static constexpr int kTop = 2;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    /// The show-properties message runs EditLocator.
    bool event(QEvent *event) override;

private:
    TLocatorSetup *Locator() const;
    void FlashIfAnimated(quint32 color);

    TDatabus *m_bus = nullptr;
};
