#pragma once
// TZqClipMan: copies data of the selected node of a bus to the clipboard and tells what the
// clipboard holds. The node worked on is the node the views selected last, its current field
// the one the views made current (see view_state.h).
//
// A table copied here (by the clipboard copy worker, see clipboard_copy.h) is put on the
// clipboard as: the marker format "Kestrom TableInfo" (the text "_" and its NUL), the table
// information (format kTableInfoFormat: the lines "FileName=<buffer file>", "Count=<records>"
// and one FieldName=DisplayLabel line for every field of the node after a "[Labels]" line), the
// records as tab-separated text lines ended by CR LF, and the buffer file (GetBufferXmlFile)
// holding the records as an XML client data set.
// A reader takes the clipboard for such a table only when both the marker and the buffer file
// are there.
//
// A table on the clipboard (copied here, or tab-separated text of any program) is imported into
// a client table file with a bus file around it (ImportBusPath). Those files are temporary files
// of the manager: deleted when the clipboard is cleared and before each import.

#include "platform/classes/component.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class TClientTable;
class TDataSetInfo;
class TDatabus;
class TDataNode;
class TField;

class TZqClipMan : public TComponent {
    LV_CLASS(TZqClipMan)

public:
    /// The marker format's name.
    static const QString kOwnFormat;
    /// The format that carries the table information.
    static const QString kTableInfoFormat;

    explicit TZqClipMan(TComponent *owner = nullptr);
    ~TZqClipMan() override;

    TDatabus *DataBus() const { return m_dataBus; }
    void SetDataBus(TDatabus *bus);
    std::function<void(TObject *sender)> OnChange;
    std::function<void(TObject *sender)> OnImport;

    const QStringList &TextLines() const { return m_textLines; }
    QString ImportBusPath() const { return m_importBusPath; }
    /// The client table of the last import; null before the first one.
    TClientTable *ClipTable() const { return m_clipTable; }
    /// FieldName=DisplayLabel lines of the last imported copy of this program.
    const QStringList &ColumnLabels() const { return m_columnLabels; }

    /// Below these line counts an import measures and appends without the wait dialog.
    static constexpr int kDirectMeasureLines = 6145;
    static constexpr int kDirectAppendLines = 3073;

    // Questions (all false without a bus).
    bool HasRecords() const;
    bool CanCopyField() const;
    bool CanCutField() const;
    bool IsRecordSelection() const;
    bool CanCopy() const;
    bool CanCut(bool fieldToo) const;
    bool CanPaste() const;
    bool IsClipboardEmpty() const;
    bool HasOwnFormat() const;
    bool HasOwnTable() const;
    bool HasTable();

    /// 0 nothing usable, 2 one line of text without a tab, 3 a table as text, 4 a table copied
    /// by the program, 5 a picture. Remembered for RowCount.
    int ClipboardKind();
    /// By the last kind: 3 the text lines, 4 the copied table's record count, else 0.
    int RowCount() const;

    // Commands.
    /// Empties the clipboard and the text lines and deletes the buffer file; a buffer file that
    /// cannot be deleted is reported (message 50073) and ends the operation.
    void ClearClipboard();
    void CopyField();
    /// Starts the copy of the node's selected rows as a table (the clipboard copy worker);
    /// OnChange follows once the clipboard holds them.
    void CopyRecords();
    void Copy();
    /// Copies and deletes the selected records (once the copy is on the clipboard), or (with
    /// fieldToo) copies and clears the current field; nothing unless CanCut.
    void Cut(bool fieldToo);
    /// Checks the node and asks before a clipboard table is imported for it (DoImport).
    void PasteTable();
    /// OnImport after a successful import (only when OnImport is set).
    void DoImport();
    /// Turns the clipboard table into a client table file and a bus around it
    /// (ImportBusPath); false when there was nothing to import or the user cancelled.
    bool ImportTable();
    /// The table information of the clipboard's own format as a new component (the caller
    /// frees it); null without the format or when it cannot be read.
    TDataSetInfo *ClipboardComponent() const;
    /// ClipboardComponent when the clipboard holds a table copied by the program.
    TDataSetInfo *GetTableInfo() const;

    /// The node worked on (the views' selected node of the bus); null when none.
    TDataNode *Node() const;
    TField *CurrentField() const;

    void Notification(TComponent *component, TOperation operation) override;

private:
    void ReadTextLines();
    void Changed();
    /// CopyRecords with `onCopied` run after OnChange; false when no copy was started.
    bool CopyRecordsThen(std::function<void()> onCopied);
    bool ImportOwnTable();
    bool ImportText();
    void MeasureLine(const QString &line);
    void AppendLine(const QString &line);

    TDatabus *m_dataBus = nullptr;
    QStringList m_textLines;
    QStringList m_columnLabels;
    QStringList m_parts;
    int m_widestParts = 0;
    TClientTable *m_clipTable = nullptr;
    QString m_importBusPath;
    int m_lastKind = 0;
    // Expires with the manager: a copy that ends later leaves it alone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

/// Saves at busPath a bus (named as the program's main bus, titled by the program, not saved
/// on exit) holding one node over the client table file, its fields labelled by labels
/// ("FieldName=Label" lines).
void MakeTableBus(const QString &busPath, const QString &tableFile, const QStringList &labels);
