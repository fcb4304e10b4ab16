#pragma once
// The property inspector: read-only facts about an object shown in the common property dialog,
// for the program, a bus, a data node, a folder and a field. Each kind of object gets a small
// info component whose published properties are the rows of the dialog.
//
// Reached through PropInspectorHook (environment.h; filled by InstallPropInspector): the views,
// the navigator, the record form's and the main window's 0x8067 message and "Properties" menus
// hand it the object they show; any other sender (a form, nothing) gets the program's page.
// TNodeAdapter is the node dialog's object: the look of a data tree node.

#include "lumivane/model/settings/node_style.h"
#include "platform/classes/component.h"
#include "platform/db/field_types.h"
#include "platform/graphics/graphics.h"
#include "platform/rtl/strings.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class TDataNode;
class TDatabus;
class TField;
class TFieldExt;
class TFolder;
class TProtoNode;

/// The program: configuration files, paths, engine, loaded modules, forms, databases, user,
/// locale and system.
class TAppProps : public TComponent {
    LV_CLASS(TAppProps)

public:
    explicit TAppProps(TComponent *owner = nullptr, bool numbered = true);

    QString CfgFileApp() const;
    QString CfgFileDB() const;
    /// The command line, the value after a "pw" switch shown as "*****".
    QString CommandLine() const;
    bool LibCollision() const;
    QString PathCommon() const;
    QString PathCurrent() const;
    QString PathPrivate() const;
    /// The folder of the loaded database engine client library.
    QString PathSO() const;
    /// "NAME=value" lines; values of names holding PASS, PWD, SECRET, TOKEN or KEY masked.
    TStrings *Environment() const;
    /// Every module of the process as "<path> (<version>)", numbered.
    TStrings *ListFiles() const;
    TStrings *ListForms() const;
    TStrings *ListDbs() const;
    QString User() const;
    QString Locale() const;
    QString OsCompat() const;
    /// "Linux " + the kernel release (read once per run).
    QString OsVer() const;

    /// The open databases (without counters and marks when not numbered) and the open buses.
    QStringList DatabaseLines() const;
    /// The remembered login user of a database, empty when none.
    static QString RememberedUser(const QString &databaseName);

private:
    TStrings *Fill(const QStringList &lines) const;
    std::unique_ptr<TStringList> m_list = std::make_unique<TStringList>();
    bool m_numbered;
};

/// A bus: its file, About data, counts, tables and load time.
class TDataBusProps : public TComponent {
    LV_CLASS(TDataBusProps)

public:
    explicit TDataBusProps(TComponent *owner = nullptr) : TComponent(owner) {}
    TDatabus *Bus = nullptr;

    QString FileVersion() const;
    QString FullPath() const;
    qint32 FileSize() const;
    QString Accessed() const;
    TDateTime Created() const;
    TDateTime Modified() const;
    QString Version() const;
    QString Copyright() const;
    QString ProductName() const;
    qint32 ObjectCount() const;
    qint32 OpenTableCount() const;
    TStrings *FamilyList() const;
    TStrings *TableList() const;
    TStrings *TableList2() const;
    QString Locale() const;
    QString GUID() const;
    double LoadDuration() const;

private:
    TStrings *Fill(const QStringList &lines, const QString &separator) const;
    std::unique_ptr<TStringList> m_list = std::make_unique<TStringList>();
};

class TFolderProps : public TComponent {
    LV_CLASS(TFolderProps)

public:
    explicit TFolderProps(TComponent *owner = nullptr) : TComponent(owner) {}
    TProtoNode *Node = nullptr;
    qint32 Level() const;
    QString FolderSysName() const;
};

/// A data node: timings, server, record layout, filter, columns.
class TDataSetProps : public TComponent {
    LV_CLASS(TDataSetProps)

public:
    explicit TDataSetProps(TComponent *owner = nullptr) : TComponent(owner) {}
    TDataNode *Node = nullptr;

    double OpenDuration() const;
    /// The server or file behind the node's database name.
    QString ServerName() const;
    qint32 FieldCount() const;
    /// The table's language driver; "system" without one.
    QString LangDriver() const;
    /// The bytes of the stored fields' values; 0 without a data set.
    qint32 RecordSize() const;
    /// The engine's count; -1 while Ctrl is held down.
    qint32 RecordCount() const;
    /// The table's code page (0: the system's).
    qint32 CodePage() const;
    qint32 Level() const;
    QString DataBaseName() const;
    QString TableName() const;
    QString TableSysName() const;
    QString FolderSysName() const;
    QString IndexFieldNames() const;
    bool ReadOnly() const;
    bool Cacheable() const;
    QString Filter() const;
    bool Filtered() const;
    TStrings *Columns() const;
    QString GUID() const;

private:
    std::unique_ptr<TStringList> m_columns = std::make_unique<TStringList>();
};

/// A field and its extension.
class TFieldProps : public TComponent {
    LV_CLASS(TFieldProps)

public:
    explicit TFieldProps(TComponent *owner = nullptr) : TComponent(owner) {}
    TField *Field = nullptr;
    TFieldExt *Ext = nullptr;

    /// The translated type name ("String - 20"); "?" without extension.
    QString DataType() const;
    TFieldKind FieldKind() const;
    TAutoRefreshFlag AutoGenVal() const;
    bool Indexed() const;
    bool IsUnique() const;
    bool Auxiliary() const;
    QString Hint() const;
    QString FieldName() const;
    bool ReadOnly() const;
    bool Required() const;
};

class TStrFieldProps : public TFieldProps {
    LV_CLASS(TStrFieldProps)
public:
    explicit TStrFieldProps(TComponent *owner = nullptr) : TFieldProps(owner) {}
    bool TransLiterate() const;
};

class TNumFieldProps : public TFieldProps {
    LV_CLASS(TNumFieldProps)
public:
    explicit TNumFieldProps(TComponent *owner = nullptr) : TFieldProps(owner) {}
    QString MinValue() const;
    QString MaxValue() const;
};

/// The appearance of a node as the data tree's node dialog edits it: caption, glyphs, colours,
/// fetch and head bar. Each change but the head bar's and the fetch's repaints the form.
class TNodeAdapter : public TComponent {
    LV_CLASS(TNodeAdapter)

public:
    explicit TNodeAdapter(TComponent *owner = nullptr) : TComponent(owner) {}
    TProtoNode *Node = nullptr;
    /// Repainted after a change (may be null).
    QPointer<QWidget> Form;

    QString Caption() const;
    /// The same or an empty text changes nothing.
    void SetCaption(const QString &value);
    TBitmap *Glyph32() const;
    void SetGlyph32(TBitmap *value);
    TBitmap *Glyph16() const;
    void SetGlyph16(TBitmap *value);
    TBitmap *GlyphLeaf() const;
    void SetGlyphLeaf(TBitmap *value);
    TBitmap *GlyphOpen() const;
    void SetGlyphOpen(TBitmap *value);
    /// Whether the node's foliage is hidden: a plain value the caller applies.
    bool FoliageView() const { return m_foliageView; }
    void SetFoliageView(bool value);
    TColor FontColor() const;
    void SetFontColor(TColor value);
    TTreeFetch TreeFetch() const;
    void SetTreeFetch(TTreeFetch value);
    bool HeadBarShow() const;
    void SetHeadBarShow(bool value);
    bool PaintAllRow() const;
    void SetPaintAllRow(bool value);
    bool UseNodeColor() const;
    void SetUseNodeColor(bool value);
    TColor BackgroundColor() const;
    void SetBackgroundColor(TColor value);
    bool ExpandInNewWindow() const;
    /// Turning it off also drops the node's browser.
    void SetExpandInNewWindow(bool value);

private:
    void Repaint();
    bool m_foliageView = false;
};

/// Edits the node's look in the node dialog captioned with its display label (with the foliage
/// switch for a node with foliage); true on OK, foliageView then holding the chosen state.
bool EditNodeAdapter(TProtoNode *node, QWidget *form, bool foliage, bool &foliageView);

class TPropInspector {
public:
    /// Shows the object's page by its class (a custom field opens its factory wizard; a task
    /// its own property dialog read-only; anything else the program's page).
    void ShowInfo(TObject *object);
    TObject *Object() const { return m_object; }

    /// Shows the info component read-only (replaceable by tests, which read the rows).
    static std::function<void(const QString &caption, TObject *info)> &ShowPageHook();

private:
    TObject *m_object = nullptr;
};

TPropInspector *GetPropInspector();
void FreePropInspector();

/// "[Lib]", "DbLib=<PathSO>", "[DB]" and the database lines without counters.
void AppendEngineInfo(TStrings &list);
/// Fills PropInspectorHook with the inspector.
void InstallPropInspector();

/// "*****" in place of the value after a "pw" switch ("/pw x", "-pw=x", "pw:x").
QString MaskCommandLine(const QStringList &arguments);
/// Whether an environment variable's name marks a secret.
bool IsSecretName(const QString &name);
