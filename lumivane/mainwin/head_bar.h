#pragma once
// The head bar: the caption strip at the top of the main window. It shows a picture and the
// head bar text of the node the bus names for it (the current folder, or the first node above
// it whose head bar is enabled), and follows that node's current record. Its look (font,
// colour, rows, alignment, picture place, a fixed picture or text) comes from the head bar
// settings of the bus's work style.

#include "platform/classes/component.h"

#include <QFrame>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class THeadBarInfo;
class THeadBarLink;
class TDataTree;
class TDatabus;
class TProtoNode;

/// The node whose head bar text the bar shows: the bus's current folder (its current master);
/// below the top level the first node of the chain from it up to the root folder whose head
/// bar is enabled (invisible nodes count only when the folder's head bar includes hidden
/// nodes), else the folder itself. Null without a current folder.
TProtoNode *GetHeadBarNode(TDatabus *bus);

/// The head bar text of a node: a data node's text for its current record (its head bar
/// format, else its record label), a folder's label; either answered by the node's
/// OnHeadBarText task when it has one. Empty without a node.
QString NodeHeadBarText(TProtoNode *node);

class THeadBar : public QFrame, public TComponent {
    LV_CLASS(THeadBar)

public:
    explicit THeadBar(TComponent *owner, QWidget *parent = nullptr);
    ~THeadBar() override;

    TDatabus *DataBus() const { return m_dataBus; }
    void SetDataBus(TDatabus *bus);
    TDataTree *DataTree() const { return m_dataTree; }
    void SetDataTree(TDataTree *tree) { m_dataTree = tree; }

    /// The node the bar shows; null for none.
    TProtoNode *TrackedNode() const { return m_tracked; }
    /// Follows another node (a data node's records through its data source).
    void TrackNode(TProtoNode *node);
    /// Follows the node the bus names for the head bar.
    void TrackCurrentNode();
    /// Shows or hides the bar and keeps the choice in the head bar settings.
    void SetBarVisible(bool visible);
    /// Takes font, colour, alignment, static text, picture place and fixed picture from the
    /// settings (null: the bus's own head bar settings, which also decide the visibility).
    void ApplySettings(THeadBarInfo *settings);
    /// Fits the height to the settings' rows of the bar's font; true when it changed.
    bool FitHeight();
    /// The tracked node's picture: the open glyph below 32 pixels of height, the 32-pixel
    /// glyph above (the image module's folder pictures when the node has none).
    void UpdatePicture();
    /// The data tree goes to the tracked node.
    void LocateNode();
    /// The head bar settings in the view settings dialog, applied at once.
    void EditSettings();
    /// The tracked data node's head bar format in the format editor window; the edited format
    /// becomes the node's and the bar shows it. Nothing for a folder or without the editor.
    void EditFormat();
    /// The text the bar shows: the settings' static text, else the tracked node's head bar text.
    QString LabelText() const;
    /// Renews the text (the bus's head bar notification, the tracked record moving).
    void Refresh();

    QLabel *Picture() const { return m_picture; }
    QLabel *TextLabel() const { return m_label; }
    QMenu *Menu() const { return m_menu; }
    /// Brings the menu items' states up to date (the menu does it each time it opens).
    void UpdateMenuItems();

    void Notification(TComponent *component, TOperation operation) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    THeadBarInfo *Settings() const;

    TDatabus *m_dataBus = nullptr;
    TDataTree *m_dataTree = nullptr;
    TProtoNode *m_tracked = nullptr;
    std::unique_ptr<THeadBarLink> m_link;
    QLabel *m_picture = nullptr;
    QLabel *m_label = nullptr;
    QMenu *m_menu = nullptr;
    QAction *m_viewItem = nullptr;
    QAction *m_formatItem = nullptr;
    bool m_fixedGlyph = false;
    bool m_applying = false;
};
