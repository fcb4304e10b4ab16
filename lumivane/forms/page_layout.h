#pragma once
// TPageLayout: where the labels and editors of a record form go. The placing itself is pure
// geometry over a list of field items (PlaceFields), so that it can be checked without
// widgets; TPageLayout gathers the items from the form's labels, places them and moves the
// widgets.

#include "lumivane/model/settings/settings.h"

#include <QList>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;
class TDFLabel;
class TDutyForm;
class TField;

/// One shown field as the layout sees it. Sizes and positions are in the form's page
/// coordinates.
struct TLayoutSlot {
    bool LabelVisible = true;
    QSize LabelSize;
    QRect Editor;              // in: current bounds; out: placed bounds
    QPoint LabelPos;           // out
    bool BlobLike = false;     // memos, pictures, grids...: sized by both style dimensions
    bool ForcesNewRow = false; // a BLOB or drawn field, a rich edit or a nested grid
    bool FitPage = false;
    int StyleWidth = 0;
    int StyleHeight = 0;
};

/// The form's measures the layout reads.
struct TLayoutMetrics {
    int FormWidth = 0;
    int FormHeight = 0;
    int LeftMargin = 10; // also the right margin
    int TopMargin = 10;  // also the bottom margin
    int VScrollWidth = 16;
    int HScrollHeight = 16;
    int HorzGap = 5;
    int VertGap = 5;
};

/// Places every slot by the arrangement. The last slot is the form's last editor (it fills the
/// remaining height when it is a FitPage BLOB-like editor).
void PlaceFields(TFormLayout kind, const TLayoutMetrics &metrics, std::vector<TLayoutSlot> &items);

/// The labels of a record form and their placing.
class TPageLayout {
public:
    explicit TPageLayout(TDutyForm *form) : m_form(form) {}

    TFormLayout Kind() const { return m_kind; }
    void SetKind(TFormLayout value) { m_kind = value; }
    QList<TDFLabel *> &Labels() { return m_labels; }
    const QList<TDFLabel *> &Labels() const { return m_labels; }
    int HorzGap() const { return m_horzGap; }
    int VertGap() const { return m_vertGap; }
    int LastWidth() const { return m_lastWidth; }
    int LastHeight() const { return m_lastHeight; }
    void SetLastSize(int width, int height)
    {
        m_lastWidth = width;
        m_lastHeight = height;
    }
    bool Busy() const { return m_busy; }

    /// The layout pass: only when none runs, the form is bound and it has labels.
    void Layout();
    /// The top (vertical) or left margin: the scroll bar margin plus the node's dialog indent.
    int Margin(bool vertical) const;
    /// The largest width among the visible labels (0 when none).
    int LabelColumnWidth() const;
    /// The visible editor that shows the field, else null.
    QWidget *EditorOfField(TField *field) const;
    /// The control is the last visible editor that has a field.
    bool IsLastEditor(QWidget *control) const;
    /// Index of the label of the form's current editor, -1 when none.
    int CurrentIndex() const;
    /// The first editor after (the nearest before) the current one that can be changed and is
    /// visible; null when none.
    QWidget *NextEditable() const;
    QWidget *PrevEditable() const;
    /// The nearest visible editor before the current one.
    QWidget *PriorEditor() const;
    /// Frees every label (and with it its editor) when the form is bound.
    void FreeAll();

private:
    bool Editable(TDFLabel *label) const;

    QList<TDFLabel *> m_labels;
    TDutyForm *m_form;
    int m_horzGap = 5;
    int m_vertGap = 5;
    TFormLayout m_kind = flVLLeft;
    int m_lastWidth = 0;
    int m_lastHeight = 0;
    bool m_busy = false;
};
