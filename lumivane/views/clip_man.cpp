/*
 * Moves data between the selected node of a bus and the system clipboard. Copying either puts one
 * field's value there directly or hands the marked rows to a worker that reports back through a
 * callback, and a cut of records deletes only from that callback. Importing runs from PasteTable
 * through DoImport to ImportTable, which tries the program's own buffer file first and plain text
 * second, then saves a bus file around the resulting table. ClipboardKind leaves its result in
 * m_lastKind and any parsed text in m_textLines, so it has to run before RowCount, and ImportText
 * reuses the same lines.
 */
#include "lumivane/views/clip_man.h"

#include "lumivane/foundation/clipboard_copy.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/client_table_kinds.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/views/view_state.h"
#include "platform/db/client_dataset.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <memory>

namespace {

constexpr int kMsgBufferNotDeleted = 50073;
constexpr int kMsgPasteWhileEditing = 50071;
constexpr int kMsgPasteQuestion = 50074;
constexpr int kMsgNoTableToPaste = 50090;
constexpr int kMsgPasteNoInsert = 50119;
constexpr int kMsgPasteReadOnly = 50125;
constexpr int kLexClipboard = 191;
constexpr int kLexFormatting = 192;

QClipboard *Clipboard()
{
    return QGuiApplication::clipboard();
}

// The wait cursor for the life of a scope.
class THourglass {
public:
    THourglass() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~THourglass() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so a copied object would pop one cursor too many when
    // it is destroyed.
    THourglass(const THourglass &) = delete;
    THourglass &operator=(const THourglass &) = delete;
};

// Compares spellings, not files on disk: a relative and an absolute path to one place match, but
// links are not resolved and letter case counts.
bool SameFile(const QString &a, const QString &b)
{
    return QFileInfo(a).absoluteFilePath() == QFileInfo(b).absoluteFilePath();
}

} // namespace

LV_PUBLISHED(TZqClipMan, TComponent) {}

const QString TZqClipMan::kOwnFormat = ClipOwnFormat();
const QString TZqClipMan::kTableInfoFormat = ClipTableInfoFormat();

TZqClipMan::TZqClipMan(TComponent *owner) : TComponent(owner) {}

TZqClipMan::~TZqClipMan()
{
    // Takes back the free notification, so the bus does not later call a manager that is gone.
    SetDataBus(nullptr);
}

void TZqClipMan::SetDataBus(TDatabus *bus)
{
    // Setting the same bus again must not register a second free notification.
    if (bus == m_dataBus) return;
    if (m_dataBus) m_dataBus->RemoveFreeNotification(this);
    m_dataBus = bus;
    if (m_dataBus) m_dataBus->FreeNotification(this);
}

void TZqClipMan::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
    // The bus is being destroyed, so the pointer is simply dropped; SetDataBus would call
    // RemoveFreeNotification on the dying object.
    if (operation == opRemove && component == m_dataBus) m_dataBus = nullptr;
}

TDataNode *TZqClipMan::Node() const
{
    return ViewSelectedNode(m_dataBus);
}

TField *TZqClipMan::CurrentField() const
{
    TDataNode *node = Node();
    return node ? ViewStateOf(node)->CurrentField() : nullptr;
}

// --- questions ----------------------------------------------------------------------------------

bool TZqClipMan::HasRecords() const
{
    TDataNode *node = Node();
    return node && node->IsReady() && node->IsOpen() && node->DataSet() &&
           !node->DataSet()->IsEmpty();
}

bool TZqClipMan::CanCopyField() const
{
    if (!HasRecords()) return false;
    TField *f = CurrentField();
    // A null value can still be copied when the field displays a text for it.
    return f && (!f->IsNull() || !f->DisplayText().isEmpty());
}

bool TZqClipMan::CanCutField() const
{
    if (!CanCopyField()) return false;
    TField *f = CurrentField();
    TFieldExt *ext = Node()->FindFieldExt(f);
    // Cutting clears the field, so a required field is refused, and so is one without a field
    // extension to ask for the edit right. CanCopyField has already shown that the node and the
    // field exist.
    return ext && ext->CanEdit() && !f->Required();
}

// Marked rows count in browse state only; while a record is being edited, Copy falls through to
// the current field.
bool TZqClipMan::IsRecordSelection() const
{
    if (!HasRecords()) return false;
    TDataNode *node = Node();
    TNodeViewState *s = ViewStateOf(node);
    // Without the export right only a single marked row may be copied.
    return node->DataSet()->State() == dsBrowse && s->HasSelectedRows() &&
           (node->CanExport() || !s->MultiSelected());
}

bool TZqClipMan::CanCopy() const
{
    return IsRecordSelection() || CanCopyField();
}

bool TZqClipMan::CanCut(bool fieldToo) const
{
    // The delete right is needed for both kinds of cut, so a node that forbids deleting also
    // refuses to have a single field cut.
    if (!HasRecords() || !Node()->CanDelete()) return false;
    return IsRecordSelection() || (fieldToo && CanCutField());
}

// Any content on the clipboard is enough here; whether it forms a table is decided later, in
// PasteTable.
bool TZqClipMan::CanPaste() const
{
    TDataNode *node = Node();
    return node && CurrentField() && node->CanMassInsert() && !IsClipboardEmpty();
}

bool TZqClipMan::IsClipboardEmpty() const
{
    const QMimeData *data = Clipboard()->mimeData();
    return !data || data->formats().isEmpty();
}

bool TZqClipMan::HasOwnFormat() const
{
    const QMimeData *data = Clipboard()->mimeData();
    return data && data->hasFormat(kOwnFormat);
}

bool TZqClipMan::HasOwnTable() const
{
    return HasOwnFormat() && QFile::exists(GetBufferXmlFile());
}

bool TZqClipMan::HasTable()
{
    const int kind = ClipboardKind();
    return kind == 3 || kind == 4;
}

int TZqClipMan::ClipboardKind()
{
    int kind = 0;
    if (!IsClipboardEmpty()) {
        const QMimeData *data = Clipboard()->mimeData();
        // The own table is tested before the text because a copied table also carries its records
        // as text and would otherwise count as kind 3. For plain text, "abc" gives 2, while "a", a
        // tab and "b" on one line gives 3, and so do two lines without any tab.
        if (HasOwnTable()) {
            kind = 4;
        } else if (data->hasText()) {
            ReadTextLines();
            if (m_textLines.size() > 1 ||
                (m_textLines.size() == 1 && m_textLines[0].contains(QLatin1Char('\t'))))
                kind = 3;
            else
                kind = 2;
        } else if (data->hasImage()) {
            kind = 5;
        }
    }
    m_lastKind = kind;
    return kind;
}

int TZqClipMan::RowCount() const
{
    // Answers from the last ClipboardKind call and does not classify the clipboard again. Table
    // information that cannot be read counts as 0 rows.
    if (m_lastKind == 3) return int(m_textLines.size());
    if (m_lastKind != 4) return 0;
    std::unique_ptr<TDataSetInfo> info(ClipboardComponent());
    return info ? info->Count() : 0;
}

TDataSetInfo *TZqClipMan::ClipboardComponent() const
{
    const QMimeData *data = Clipboard()->mimeData();
    if (!data || !data->hasFormat(kTableInfoFormat)) return nullptr;
    const QStringList lines =
        QString::fromUtf8(data->data(kTableInfoFormat)).split(QLatin1Char('\n'));
    auto info = std::make_unique<TDataSetInfo>();
    bool labels = false;
    bool named = false;
    // Header keys are recognised only before the "[Labels]" line. After it a line with an equals
    // sign is a label, so a field called Count with the line "Count=Number" does not overwrite the
    // record count.
    for (const QString &line : lines) {
        if (labels) {
            if (line.contains(QLatin1Char('='))) info->Labels()->Add(line);
        } else if (line == QLatin1String("[Labels]")) {
            labels = true;
        } else if (line.startsWith(QLatin1String("FileName="))) {
            info->SetFileName(line.mid(9));
            info->SetURL(line.mid(9));
            named = true;
        } else if (line.startsWith(QLatin1String("Count="))) {
            bool ok = false;
            const int count = line.mid(6).toInt(&ok);
            // A count that is no number or is negative rejects the whole information; the
            // half-filled component is freed by its unique_ptr.
            if (!ok || count < 0) return nullptr;
            info->SetCount(count);
        }
    }
    // What another program put there in this format is no table information.
    if (!named) return nullptr;
    return info.release();
}

TDataSetInfo *TZqClipMan::GetTableInfo() const
{
    return HasOwnTable() ? ClipboardComponent() : nullptr;
}

void TZqClipMan::ReadTextLines()
{
    m_textLines.clear();
    const QMimeData *data = Clipboard()->mimeData();
    if (!data) return;
    QString text = data->text();
    // Copied tables end each line with CR LF, which leaves an empty last entry after the split.
    // Empty lines are trimmed at both ends only; those in the middle stay and become records.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_textLines = text.split(QLatin1Char('\n'));
    while (!m_textLines.isEmpty() && m_textLines.first().isEmpty()) m_textLines.removeFirst();
    while (!m_textLines.isEmpty() && m_textLines.last().isEmpty()) m_textLines.removeLast();
}

// --- commands -----------------------------------------------------------------------------------

void TZqClipMan::Changed()
{
    if (OnChange) OnChange(this);
}

void TZqClipMan::ClearClipboard()
{
    Clipboard()->clear();
    GetInterim().ReleaseOwner(this);
    m_textLines.clear();
    // The buffer file is one half of what HasOwnTable looks for, so it goes together with the
    // clipboard's formats.
    const QString buffer = GetBufferXmlFile();
    if (QFile::exists(buffer) && !QFile::remove(buffer))
        GetPrompter()->Fail({kMsgBufferNotDeleted, buffer});
    Changed();
}

void TZqClipMan::CopyField()
{
    TField *f = CurrentField();
    if (!f) return;
    // OnChange fires twice in a field copy: here for the emptied clipboard, and at the end for the
    // new content.
    ClearClipboard();
    auto *data = new QMimeData;
    if (IsGraphicField(f)) {
        QImage image;
        image.loadFromData(f->Value().toByteArray());
        data->setImageData(image);
    } else if (IsMemoField(f)) {
        data->setText(f->AsString());
    } else {
        data->setText(f->Text());
    }
    // The clipboard takes ownership of the mime data, so nothing here deletes it.
    Clipboard()->setMimeData(data);
    Changed();
}

void TZqClipMan::CopyRecords()
{
    CopyRecordsThen({});
}

bool TZqClipMan::CopyRecordsThen(std::function<void()> onCopied)
{
    TDataNode *node = Node();
    if (!node || !node->DataSet()) return false;
    // The old content goes before the worker starts, so it is lost even if the copy cannot be
    // started or is cancelled.
    ClearClipboard();
    // The worker reads the rows from a copy of the data set and fills the clipboard when it has
    // read them all; the grid keeps its record meanwhile.
    TClipboardCopyRequest request;
    request.DataSet = node->DataSet();
    request.Selection = node->MarkedSelection();
    request.Caption = node->DisplayLabel();
    request.Labels = node->GetFieldLabels();
    std::weak_ptr<bool> alive = m_alive;
    request.OnDone = [this, alive, onCopied = std::move(onCopied)] {
        // The worker may finish after the manager has been destroyed, so this test has to come
        // before any use of a member.
        if (alive.expired()) return;
        Changed();
        if (onCopied) onCopied();
    };
    return StartClipboardCopy(request);
}

// Marked rows take precedence over the current field.
void TZqClipMan::Copy()
{
    if (IsRecordSelection())
        CopyRecords();
    else if (CanCopyField())
        CopyField();
}

void TZqClipMan::Cut(bool fieldToo)
{
    if (!CanCut(fieldToo)) return;
    TDataNode *node = Node();
    if (IsRecordSelection()) {
        // The rows are deleted once the copy has read them all and the clipboard holds them: a
        // copy that fails or is cancelled deletes nothing.
        TDatabus *bus = m_dataBus;
        CopyRecordsThen([this, bus, node] {
            // The user may have moved on while the worker was reading, so rows are deleted only if
            // the same bus still has the same node selected. Until that is known, node is only
            // compared and not used.
            if (m_dataBus == bus && Node() == node) node->DeleteRecords(false);
        });
        return;
    }
    if (!fieldToo || !CanCutField()) return;
    TField *field = CurrentField();
    CopyField();
    // If editing, clearing or posting throws, the edit is cancelled. The copy was made before, so
    // the value is then on the clipboard and still in the record.
    TOnFailure cancel([node] { node->CancelEdits(); });
    node->DataSet()->Edit();
    field->Clear();
    node->EndEdit(true);
}

void TZqClipMan::PasteTable()
{
    TDataNode *node = Node();
    if (!node || !node->IsOpen()) return;
    // This reads the clipboard anew: it sets m_lastKind, which RowCount needs for the question
    // below, and for a text table it fills m_textLines, which ImportText then takes over.
    if (!HasTable()) {
        GetPrompter()->Inform({kMsgNoTableToPaste});
        return;
    }
    auto refuse = [this](int message) {
        // ImportText prefers lines already held over reading the clipboard, so lines left behind
        // by a refusal could be imported later in place of newer content.
        m_textLines.clear();
        GetPrompter()->Error({message});
    };
    if (node->InEditMode()) return refuse(kMsgPasteWhileEditing);
    if (node->GetReadOnly()) return refuse(kMsgPasteReadOnly);
    if (!node->CanInsert()) return refuse(kMsgPasteNoInsert);
    if (GetPrompter()->Confirm({kMsgPasteQuestion, RowCount()}))
        DoImport();
    else
        m_textLines.clear();
}

void TZqClipMan::DoImport()
{
    // OnImport is tested first, so without a listener no import takes place at all.
    if (OnImport && ImportTable() && !m_clipTable->FileName().isEmpty()) OnImport(this);
}

bool TZqClipMan::ImportTable()
{
    THourglass hourglass;
    GetInterim().ReleaseOwner(this);
    // Stays empty until the new bus file has been saved, so a failed or cancelled import does not
    // leave the path of a released file behind.
    m_importBusPath.clear();
    if (m_clipTable) {
        m_clipTable->Close();
        // MeasureLine only adds and widens columns; definitions left from a wider table would give
        // the next one surplus columns.
        m_clipTable->FieldDefs().Clear();
        m_clipTable->SetFileName(QString());
        m_clipTable->SetURL(QString());
    } else {
        m_clipTable = new TClientTable(this);
    }
    bool done = false;
    {
        TOnFailure forget([this] { m_textLines.clear(); });
        // The own table has to be tried first, because ImportText deletes the buffer file that
        // ImportOwnTable reads.
        done = ImportOwnTable() || ImportText();
    }
    m_textLines.clear();
    if (!done) return false;
    const QString busPath = GetInterim().NewTempBusFile(this, m_clipTable->FileName());
    MakeTableBus(busPath, m_clipTable->FileName(), m_columnLabels);
    m_importBusPath = busPath;
    return true;
}

bool TZqClipMan::ImportOwnTable()
{
    // Cleared before the first return, so a table that comes in as text does not inherit the
    // labels of an earlier import.
    m_columnLabels.clear();
    if (!HasOwnTable()) return false;
    std::unique_ptr<TDataSetInfo> info(GetTableInfo());
    if (!info) return false;
    // Only the program's own buffer file is taken: the information comes from the clipboard,
    // which any program may fill.
    const QString source = info->FileName();
    if (!SameFile(source, GetBufferXmlFile())) return false;
    m_clipTable->SetFileName(source);
    m_clipTable->SetURL(source);
    for (int i = 0; i < info->Labels()->Count(); ++i) m_columnLabels << (*info->Labels())[i];
    if (!QFile::exists(source)) return false;
    const QString view = GetInterim().NewViewTempFile(this);
    // QFile::copy does not overwrite, so a file already present under the new name has to go
    // first. The table then works on the copy, and the buffer file stays in place for another
    // paste.
    QFile::remove(view);
    if (!QFile::copy(source, view))
        throw EFCreateError(QStringLiteral("Cannot create file \"%1\".").arg(view));
    m_clipTable->SetFileName(view);
    m_clipTable->SetURL(view);
    return true;
}

bool TZqClipMan::ImportText()
{
    const QString buffer = GetBufferXmlFile();
    // From here on the clipboard is treated as text; without the buffer file HasOwnTable answers
    // false.
    if (QFile::exists(buffer)) QFile::remove(buffer);
    if (m_textLines.isEmpty()) ReadTextLines();
    if (m_textLines.isEmpty()) return false;
    m_widestParts = 0;

    TStringList lines;
    auto run = [&](int directBelow, const QString &caption, const QString &info2,
                   void (TZqClipMan::*step)(const QString &)) {
        bool finished = true;
        // With 5000 lines the measuring pass runs directly (5000 is below 6145), while the append
        // pass goes through the wait dialog (5000 is not below 3073). The list for the dialog is
        // filled once and serves both passes. Only a dialog pass can come back unfinished.
        if (m_textLines.size() < directBelow) {
            for (const QString &line : m_textLines) (this->*step)(line);
        } else {
            if (lines.Count() == 0) lines.AddStrings(m_textLines);
            finished = IterateListModal(
                caption, LexiconText(kLexClipboard), info2, lines,
                [this, step](const QString &text, TObject *, bool) { (this->*step)(text); }, false);
        }
        m_parts.clear();
        return finished;
    };

    // The data set can be created only when the number and widths of its columns are known, hence
    // one pass to measure and a second to append.
    if (!run(kDirectMeasureLines, LexiconText(kLexFormatting), QString(), &TZqClipMan::MeasureLine))
        return false;
    const QString view = GetInterim().NewViewTempFile(this);
    m_clipTable->SetFileName(view);
    m_clipTable->SetURL(view);
    m_clipTable->CreateDataSet();
    // With the change log on, each appended record would also be logged as an insertion and saved
    // with the data.
    m_clipTable->SetLogChanges(false);
    const bool appended = run(kDirectAppendLines, QString(), view, &TZqClipMan::AppendLine);
    // A cancelled pass saves nothing, and the false result keeps ImportTable from building a bus
    // around the table.
    if (appended) m_clipTable->SaveToFile(view, dfXML);
    m_clipTable->Close();
    return appended;
}

void TZqClipMan::MeasureLine(const QString &line)
{
    m_parts = line.split(QLatin1Char('\t'));
    m_widestParts = std::max(m_widestParts, int(m_parts.size()));
    TFieldDefs &defs = m_clipTable->FieldDefs();
    // Columns start with size 1, so one that stays empty still has a usable width. The lines "a",
    // "bcd" and then "xx", "y", "z" (split at tabs) give Field_1 size 2, Field_2 size 3 and
    // Field_3 size 1.
    while (defs.Count() < m_widestParts)
        defs.Add(QStringLiteral("Field_%1").arg(defs.Count() + 1), ftString, 1);
    for (int i = 0; i < int(m_parts.size()); ++i)
        defs[i].Size = std::max(defs[i].Size, int(m_parts[i].size()));
}

void TZqClipMan::AppendLine(const QString &line)
{
    m_parts = line.split(QLatin1Char('\t'));
    m_clipTable->Append();
    // A value the field rejects must not leave a half-filled record in the table.
    TOnFailure cancel([this] { m_clipTable->Cancel(); });
    // A line with fewer parts than the widest one fills the first columns and leaves the others
    // unset.
    const int count = std::min(int(m_parts.size()), m_clipTable->FieldCount());
    for (int i = 0; i < count; ++i) {
        TField *field = m_clipTable->Fields()[i];
        if (!field->ReadOnly()) field->SetText(m_parts[i]);
    }
    m_clipTable->Post();
}

void MakeTableBus(const QString &busPath, const QString &tableFile, const QStringList &labels)
{
    // The bus has no owner and lives only in this function; what remains is the file saved at
    // busPath. A failure throws, so ImportTable does not publish the path.
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->SetTitle(ProgramName());
    bus->Style()->SetSaveOnExit(false);
    TStringList labelList;
    labelList.AddStrings(labels);
    TDataNode *node = nullptr;
    if (!bus->AddFileNode(tableFile, nullptr, false, &labelList, node))
        throw Exception(QStringLiteral("\"%1\" is no table file").arg(tableFile));
    // The labels are kept by persistent fields.
    node->MakeFieldsPersistent();
    node->ApplyFieldLabels(labels);
    bus->URL()->SetFullPath(busPath);
    if (!bus->URL()->Save())
        throw Exception(QStringLiteral("The bus could not be saved to \"%1\"").arg(busPath));
}
