#pragma once
// The keyboard layout menu: it lists the loaded keyboard layouts with their language
// indicator, switches the input language, and for a data bus opens the keyboard settings of
// the bus and its selected table. It pops up only when several layouts are loaded.

#include <QMenu>
#include <QPixmap>

#include <functional>

class TDatabus;

/// The keyboard settings the "Properties" command edits (the designer's settings dialog shows
/// them): the bus's Initialize and AutoChange, and whether the selected table keeps the
/// current layout (and each field its own, where offered).
struct TKBDAdapter {
    bool InitKBDL = true;
    bool AutoKBDL = false;
    bool UseTableKBDL = false;
    bool UseFieldKBDL = false;
    bool OfferFieldKBDL = false;
};

class TKBDMenu : public QMenu {
public:
    static constexpr int kGlyphWidth = 20;

    explicit TKBDMenu(QWidget *parent = nullptr);

    TDatabus *DataBus() const { return m_bus; }
    void SetDataBus(TDatabus *bus) { m_bus = bus; }
    bool OfferFieldLayout() const { return m_offerField; }
    void SetOfferFieldLayout(bool value) { m_offerField = value; }

    /// Builds the items for the layouts loaded now (sorted by name, the current one checked)
    /// and, for an active bus, the "Properties" command.
    void Rebuild();
    /// Rebuilds and shows the menu at the point; false (and nothing shown) unless several
    /// layouts are loaded.
    bool PopupAt(const QPoint &globalPosition);
    /// The "Properties" command: edits the keyboard settings of the bus and its selected node.
    void EditProperties();

    /// The settings dialog (the designer's; lexicon caption 112): true when confirmed.
    static std::function<bool(TKBDAdapter &settings)> &SettingsDialog();
    /// The picture left of a caption: the radio dot of a checked item and the indicator panel.
    QPixmap ItemGlyph(const QString &abbreviation, bool checked) const;

private:
    TDatabus *m_bus = nullptr;
    bool m_offerField = false;
};

/// The program's keyboard menu for a form (its bus when the form shows one), popped up at the
/// position; the start-up makes this the PopupKeyboardMenu service.
void PopupKeyboardMenuAt(QWidget *form, const QPoint &position);
