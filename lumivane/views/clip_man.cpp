#include "lumivane/views/clip_man.h"

#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/client_table_kinds.h"
#include "lumivane/model/data_node.h"
#include "lumivane/model/data_set_utils.h"
#include "lumivane/model/databus.h"
#include "lumivane/model/own_fields.h"
#include "lumivane/views/view_state.h"
#include "platform/db/client_dataset.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QMimeData>

#include <algorithm>
#include <memory>

namespace {

constexpr int kMsgBufferNotDeleted = 50073;

QClipboard *Clipboard()
{
    return QGuiApplication::clipboard();
}

// The fields a table copy holds: the visible fields in field order.
std::vector<TField *> CopiedFields(TDataSet *ds)
{
    std::vector<TField *> fields;
    for (TField *f : ds->Fields())
        if (f->Visible()) fields.push_back(f);
    return fields;
}

} // namespace

LV_PUBLISHED(TZqClipMan, TComponent) {}

const QString TZqClipMan::kOwnFormat = QStringLiteral("Kestrom TableInfo");
const QString TZqClipMan::kTableInfoFormat = QStringLiteral("application/x-lumivane-tableinfo");

TZqClipMan::TZqClipMan(TComponent *owner) : TComponent(owner) {}

TZqClipMan::~TZqClipMan()
{
    SetDataBus(nullptr);
}

void TZqClipMan::SetDataBus(TDatabus *bus)
{
    if (bus == m_dataBus) return;
    if (m_dataBus) m_dataBus->RemoveFreeNotification(this);
    m_dataBus = bus;
    if (m_dataBus) m_dataBus->FreeNotification(this);
}

void TZqClipMan::Notification(TComponent *component, TOperation operation)
{
    TComponent::Notification(component, operation);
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
    return f && (!f->IsNull() || !f->DisplayText().isEmpty());
}

bool TZqClipMan::CanCutField() const
{
    if (!CanCopyField()) return false;
    TField *f = CurrentField();
    return !Node()->GetReadOnly() && !f->ReadOnly() && f->FieldKind() == fkData &&
           f->DataType() != ftAutoInc && !f->Required();
}

bool TZqClipMan::IsRecordSelection() const
{
    if (!HasRecords()) return false;
    TDataNode *node = Node();
    TNodeViewState *s = ViewStateOf(node);
    // Exporting is allowed on every node until the node's permissions say otherwise.
    return node->DataSet()->State() == dsBrowse && s->HasSelectedRows();
}

bool TZqClipMan::CanCopy() const
{
    return IsRecordSelection() || CanCopyField();
}

bool TZqClipMan::CanCut(bool fieldToo) const
{
    if (!HasRecords() || Node()->GetReadOnly()) return false;
    return IsRecordSelection() || (fieldToo && CanCutField());
}

bool TZqClipMan::CanPaste() const
{
    // Pasting a table into a node comes with the table import.
    return false;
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
    if (m_lastKind == 3) return int(m_textLines.size());
    if (m_lastKind != 4) return 0;
    const QMimeData *data = Clipboard()->mimeData();
    if (!data) return 0;
    const QStringList lines =
        QString::fromUtf8(data->data(kTableInfoFormat)).split(QLatin1Char('\n'));
    for (const QString &line : lines)
        if (line.startsWith(QLatin1String("Count="))) return line.mid(6).toInt();
    return 0;
}

void TZqClipMan::ReadTextLines()
{
    m_textLines.clear();
    const QMimeData *data = Clipboard()->mimeData();
    if (!data) return;
    QString text = data->text();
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
    m_textLines.clear();
    const QString buffer = GetBufferXmlFile();
    if (QFile::exists(buffer) && !QFile::remove(buffer))
        GetPrompter()->Fail({kMsgBufferNotDeleted, buffer});
    Changed();
}

void TZqClipMan::CopyField()
{
    TField *f = CurrentField();
    if (!f) return;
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
    Clipboard()->setMimeData(data);
    Changed();
}

void TZqClipMan::CopyRecords()
{
    TDataNode *node = Node();
    if (!node || !node->DataSet()) return;
    ClearClipboard();
    TDataSet *ds = node->DataSet();
    TNodeViewState *state = ViewStateOf(node);
    const std::vector<TField *> fields = CopiedFields(ds);

    // The rows go into the table of copied rows, kept in the buffer file.
    std::unique_ptr<TDataSetInfo> buffer(
        CreateDataSetInfo(ds, QList<TField *>(fields.begin(), fields.end())));

    QString text;
    auto copyRow = [&] {
        QStringList parts;
        buffer->Append();
        for (size_t i = 0; i < fields.size(); ++i) {
            TField *f = fields[i];
            TField *dest = buffer->Fields()[int(i)];
            if (f->FieldKind() != fkData)
                dest->SetAsString(f->DisplayText());
            else if (!f->IsNull())
                dest->SetValue(f->Value());
            if (!f->IsBlob()) parts << f->DisplayText();
        }
        buffer->Post();
        text += parts.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
    };

    // The rows are read from the data set, not from a view; the cursor comes back where it was.
    const TBookmark current = ds->GetBookmark();
    ds->DisableControls();
    {
        TOnFailure enable([&] { ds->EnableControls(); });
        if (state->AllSelected()) {
            for (ds->First(); !ds->Eof(); ds->Next()) copyRow();
        } else {
            QList<QByteArray> marks = state->Selector().KeyList();
            std::sort(marks.begin(), marks.end(), [ds](const QByteArray &a, const QByteArray &b) {
                return ds->CompareBookmarks(a, b) < 0;
            });
            for (const QByteArray &mark : marks) {
                if (!ds->BookmarkValid(mark)) continue;
                ds->GotoBookmark(mark);
                copyRow();
            }
        }
        if (!current.isEmpty() && ds->BookmarkValid(current)) ds->GotoBookmark(current);
    }
    ds->EnableControls();

    for (TField *f : ds->Fields())
        buffer->Labels()->Add(f->FieldName() + QLatin1Char('=') + f->DisplayLabel());
    buffer->UpdateCount();
    const QString bufferFile = buffer->FileName();
    buffer->SaveOwnFile(); // the rows, even none, go to the buffer file
    buffer->ClearModified();
    buffer->Close();

    QStringList info;
    info << QStringLiteral("FileName=") + bufferFile
         << QStringLiteral("Count=%1").arg(buffer->Count()) << QStringLiteral("[Labels]");
    for (int i = 0; i < buffer->Labels()->Count(); ++i) info << (*buffer->Labels())[i];

    auto *data = new QMimeData;
    data->setData(kOwnFormat, QByteArray("_\0", 2));
    data->setData(kTableInfoFormat, info.join(QLatin1Char('\n')).toUtf8());
    data->setText(text);
    Clipboard()->setMimeData(data);
    Changed();
}

void TZqClipMan::Copy()
{
    if (IsRecordSelection())
        CopyRecords();
    else if (CanCopyField())
        CopyField();
}
