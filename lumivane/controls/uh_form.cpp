/*
 * Provides the base dialog form and the small help popups for its controls. F1 and What's This
 * both end in HelpRequest, which lets the shared TMiniHelp look for a text, first in a help table
 * of the control's data node and then in the configuration, and turns to the help file only for
 * controls with a help context. On its first floating show a form registers its gestures, and
 * wmCommand events bring command numbers to GestureCommand. LookupTextHeap stands apart and reads
 * one text from the text heap file on each call.
 */
#include "lumivane/controls/uh_form.h"

#include "lumivane/controls/gestures.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/foundation_gui/control_helpers.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/client_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>
#include <QUrl>
#include <QWindow>

#include <memory>

LV_PUBLISHED(TUHForm, TForm)
{
    c.Prop("Cached", &Self::Cached, &Self::SetCached);
}

LV_PUBLISHED(TMiniHelpWindow, TForm) {}

namespace {

constexpr int kMiniHelpWrapColumn = 45;

QFont DialogFont()
{
    QFont font(QStringLiteral("Tahoma"));
    // A pixel size keeps the letters the same height whatever the screen's DPI setting.
    font.setPixelSize(11);
    return font;
}

QRect ScreenRect(const QWidget *widget)
{
    QScreen *screen = widget ? widget->screen() : nullptr;
    // The last resort is a fixed rectangle, so callers can calculate even when there is no screen.
    if (!screen) screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry() : QRect(0, 0, 1024, 768);
}

// The wrapped text: lines broken at the last tab, blank or "-" at or before the column; a word
// longer than the column is cut.
QString WrapText(const QString &text, int column)
{
    QStringList lines;
    QString rest = text;
    while (rest.size() > column) {
        int cut = -1;
        // The search starts at the column itself, so a word that ends exactly there still fits.
        // With column 10, "hello world again" is cut at the blank at 5, then "world again" at 5,
        // giving three lines.
        for (int i = column; i > 0; --i) {
            const QChar c = rest.at(i);
            if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
                cut = i;
                break;
            }
            // Looking at the character before the cut leaves the "-" at the end of its line.
            if (rest.at(i - 1) == QLatin1Char('-')) {
                cut = i;
                break;
            }
        }
        // The cut is at least 1 for a positive column, so the rest shrinks on each round and the
        // loop ends.
        if (cut <= 0) cut = column;
        lines << rest.left(cut);
        rest = rest.mid(cut);
        while (!rest.isEmpty() && (rest.at(0) == QLatin1Char(' ') || rest.at(0) == '\t'))
            rest.remove(0, 1);
    }
    // An empty text still gives one empty line, while blanks left at the end give none.
    if (!rest.isEmpty() || lines.isEmpty()) lines << rest;
    return lines.join(QStringLiteral("\r\n"));
}

// A help query runs only when it is one SELECT: anything else in the folder could change data.
bool IsSingleSelect(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QString sql = QString::fromUtf8(file.readAll()).trimmed();
    while (sql.endsWith(QLatin1Char(';'))) sql.chop(1);
    // "SELECT a FROM t;" passes once its last semicolon is gone. "select 1; delete from t" keeps
    // an inner one and is refused, as is a query with a semicolon inside a quoted string.
    return sql.startsWith(QStringLiteral("select"), Qt::CaseInsensitive) &&
           !sql.contains(QLatin1Char(';'));
}

TDataNode *OwningDataNode(TDataSet *dataSet)
{
    if (!dataSet) return nullptr;
    // The search begins with the owner and climbs until the first data node; a data set without
    // one gives null.
    for (TComponent *c = dataSet->Owner(); c; c = c->Owner())
        if (auto *node = dynamic_cast<TDataNode *>(c)) return node;
    return nullptr;
}

std::unique_ptr<TMiniHelp> &MiniHelpInstance()
{
    static std::unique_ptr<TMiniHelp> instance;
    return instance;
}

} // namespace

// ---- TUHForm ---------------------------------------------------------------------------------

TUHForm::TUHForm(TComponent *owner) : TForm(owner)
{
    // The context help button starts What's This mode, whose click arrives in event() below.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint);
    setFont(DialogFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    resize(435, 300);
}

TUHForm::~TUHForm()
{
    // The form's gestures go with it; a failure here must not stop the form from going.
    try {
        GetGestureManager()->RemoveForm(this);
    } catch (...) { // NOLINT(bugprone-empty-catch): nothing is left to undo
    }
}

bool TUHForm::DoIt()
{
    for (const char *name : {"btnDoIt", "btDoIt"}) {
        // The button is found by its object name among all descendants. The first name that exists
        // decides the result, even if the click then returns false.
        if (auto *button = findChild<QAbstractButton *>(QLatin1String(name)))
            return ClickButton(button);
    }
    return false;
}

void TUHForm::GestureCommand(int command)
{
    switch (command) {
        case cmdDoIt:
            DoIt();
            break;
        case cmdLock:
            // The form does not lock anything itself; it sends the request to the main form, and
            // without one nothing happens.
            if (TForm *main = Screen().MainForm()) PostWindowMessage(main, wmLockRequest);
            break;
        case cmdClose:
            close();
            break;
        default:
            break;
    }
}

std::function<void(int)> &TUHForm::HelpFileHook()
{
    // The hook is returned by reference so that a caller can replace it. The default puts a
    // nonzero context into the fragment, so 120 opens the file with "#120"; with no help file it
    // does nothing.
    static std::function<void(int)> hook = [](int context) {
        const QString file = FindAnyHelpFile();
        if (file.isEmpty()) return;
        QUrl url = QUrl::fromLocalFile(file);
        if (context) url.setFragment(QString::number(context));
        QDesktopServices::openUrl(url);
    };
    return hook;
}

int TUHForm::ControlHelpContext(const QWidget *control)
{
    if (!control) return 0;
    // A form answers with its own context. Other widgets use the dynamic property, and an unset
    // one converts to 0, which means no context.
    if (auto *form = dynamic_cast<const TUHForm *>(control)) return form->HelpContext();
    return control->property("helpContext").toInt();
}

void TUHForm::HelpRequest(QWidget *control)
{
    m_helpClicked = true;
    if (!control) control = this;
    // ShowFor returns true for every control without a context, even if it found no text. The help
    // file therefore opens only for a nonzero context.
    if (GetMiniHelp().ShowFor(control)) return;
    if (HelpFileHook()) HelpFileHook()(ControlHelpContext(control));
}

bool TUHForm::event(QEvent *e)
{
    if (int(e->type()) == wmCommand) {
        // The cast relies on the type number: only TWindowMessageEvent may be sent with wmCommand.
        const int command = int(static_cast<TWindowMessageEvent *>(e)->WParam);
        RunGuarded([&] { GestureCommand(command); });
        return true;
    }
    if (e->type() == QEvent::WhatsThis) {
        // What's This clicked on a control that has no text of its own reaches the form.
        auto *help = static_cast<QHelpEvent *>(e);
        // childAt gives null over bare ground, and the form then stands in as the control.
        QWidget *control = childAt(help->pos());
        HelpRequest(control ? control : this);
        e->accept();
        return true;
    }
    return TForm::event(e);
}

void TUHForm::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_F1 && e->modifiers() == Qt::NoModifier) {
        QWidget *focus = QApplication::focusWidget();
        // The focus may be in another window, so it counts only when it lies inside this form.
        HelpRequest(focus && isAncestorOf(focus) ? focus : this);
        e->accept();
        return;
    }
    TForm::keyPressEvent(e);
}

void TUHForm::showEvent(QShowEvent *e)
{
    TForm::showEvent(e);
    // An embedded form returns before the flag is set, so the setup still happens if it is first
    // shown floating later. The flag keeps the gestures from being added twice.
    if (m_firstShowDone || !Floating()) return;
    m_firstShowDone = true;
    if (InfoKioskMode) {
        setContextMenuPolicy(Qt::NoContextMenu);
        // Only children that exist at this first show are covered; controls added later need the
        // policy set on their own.
        for (QWidget *child : findChildren<QWidget *>())
            child->setContextMenuPolicy(Qt::NoContextMenu);
    } else {
        TGestureManager *gestures = GetGestureManager();
        gestures->AddGesture(QStringLiteral("UR"), this, cmdClose);
        gestures->AddGesture(QStringLiteral("DRD"), this, cmdDoIt);
        gestures->AddGesture(QStringLiteral("DR"), this, cmdLock);
    }
    // The owner window: the active form, else the main form, else the active window.
    QWidget *owner = Screen().ActiveForm();
    // The form being shown may already be the active one, and a window cannot be its own transient
    // parent, so each step skips it.
    if (!owner || owner == this) owner = Screen().MainForm();
    if (!owner || owner == this) owner = QApplication::activeWindow();
    // A widget has a window handle only once its native window exists, so both sides are checked.
    if (owner && owner != this && windowHandle() && owner->window()->windowHandle())
        windowHandle()->setTransientParent(owner->window()->windowHandle());
}

// ---- TMiniHelpWindow ---------------------------------------------------------------------------

TMiniHelpWindow::TMiniHelpWindow(TComponent *owner, const QString &text, int left, int top)
    : TForm(owner), m_text(text), m_left(left), m_top(top)
{
    setObjectName(QStringLiteral("MiniHelpWindow"));
    setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
    // The window frees itself on closing, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_NoSystemBackground);
    QFont font = DialogFont();
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);
    // The size depends on the font metrics, so this has to follow setFont.
    ComputeBounds();
}

TMiniHelpWindow::~TMiniHelpWindow() = default;

QString TMiniHelpWindow::WrappedText(const QString &text)
{
    // A text with its own line breaks keeps them and is never wrapped. ComputeBounds and
    // paintEvent both come through here, so the measured and the drawn lines agree.
    if (text.size() > kMiniHelpWrapColumn && !text.contains(QLatin1Char('\n')))
        return WrapText(text, kMiniHelpWrapColumn);
    return text;
}

void TMiniHelpWindow::ComputeBounds()
{
    const QRect screen = ScreenRect(this);
    const QRect textRect =
        fontMetrics().boundingRect(QRect(0, 0, screen.width(), screen.height()),
                                   Qt::AlignLeft | Qt::AlignTop, WrappedText(m_text));
    // The extra 30 and 20 pixels hold the insets of paintEvent, which take 6 + 10 in each
    // direction, and the shadow.
    const int width = textRect.width() + 30;
    const int height = textRect.height() + 20;
    int left = m_left;
    int top = m_top;
    // Zero stands for "centre it": on a screen 1920 wide a text 200 wide starts at 860.
    if (left == 0) left = (screen.width() - textRect.width()) / 2;
    if (top == 0) top = (screen.height() - textRect.height()) / 2;
    if (left < 10) left = 10;
    // On that screen a window 230 wide asked to open at 1800 would end at 2030, so it moves to
    // 1920 - 230 - 10 = 1680.
    if (left + width > screen.right()) left = screen.width() - width - 10;
    // A window that would pass the bottom moves up by its own height: at a screen height of 1080,
    // top 1050 with height 60 becomes 990.
    if (top + height > screen.bottom()) top = top - height;
    setGeometry(left, top, width, height);
}

void TMiniHelpWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor background = QToolTip::palette().color(QPalette::ToolTipBase);
    // The body stops 5 pixels short of the right and bottom edges to leave room for the shadow.
    painter.fillRect(QRect(0, 0, width() - 5, height() - 5), background);
    painter.setPen(Qt::black);
    painter.drawRect(QRect(1, 1, width() - 7, height() - 7));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect().adjusted(6, 6, -10, -10), Qt::AlignLeft | Qt::AlignTop,
                     WrappedText(m_text));
    // The shadow: a dotted band along the bottom and right edges.
    QBrush shadow(Qt::black, Qt::Dense4Pattern);
    painter.fillRect(QRect(5, height() - 5, width() - 5, 5), shadow);
    // This band ends where the bottom one begins, so the corner is painted once.
    painter.fillRect(QRect(width() - 5, 5, 5, height() - 10), shadow);
}

void TMiniHelpWindow::showEvent(QShowEvent *e)
{
    TForm::showEvent(e);
    // Fully onto the monitor it opens on.
    const QRect screen = ScreenRect(this);
    QRect r = geometry();
    // Right and bottom come first, so that a window larger than the screen ends with its top left
    // corner in view.
    if (r.right() > screen.right()) r.moveRight(screen.right());
    if (r.bottom() > screen.bottom()) r.moveBottom(screen.bottom());
    if (r.left() < screen.left()) r.moveLeft(screen.left());
    if (r.top() < screen.top()) r.moveTop(screen.top());
    setGeometry(r);
}

void TMiniHelpWindow::keyPressEvent(QKeyEvent *)
{
    close();
}

void TMiniHelpWindow::mousePressEvent(QMouseEvent *)
{
    close();
}

bool TMiniHelpWindow::event(QEvent *e)
{
    if (e->type() == QEvent::WindowDeactivate || e->type() == QEvent::ApplicationDeactivate) {
        // Closing can itself cause a deactivation, and a hidden window must not be closed again.
        if (isVisible()) close();
    }
    return TForm::event(e);
}

TMiniHelpWindow *ShowMiniHelpWindow(QWidget *control, const QString &text)
{
    // Without a control both stay 0, which ComputeBounds takes as centred.
    int left = 0;
    int top = 0;
    if (control) {
        const QPoint origin = control->mapToGlobal(QPoint(0, 0));
        left = origin.x();
        top = origin.y() + 10;
    }
    auto *window = new TMiniHelpWindow(nullptr, text.trimmed(), left, top);
    // The popup goes when its control is destroyed. Since the window is the receiver, Qt drops the
    // connection if the window goes first.
    if (control) QObject::connect(control, &QObject::destroyed, window, &QWidget::close);
    window->show();
    return window;
}

// ---- TMiniHelp ---------------------------------------------------------------------------------

TMiniHelp::~TMiniHelp()
{
    // The tables were created without an owner, so they are deleted here.
    for (auto &entry : m_tables) delete entry.second;
}

TDataSet *TMiniHelp::HelpTable(const QString &fileName)
{
    // The lower-case name is the key, so spellings that differ only in case share one open table.
    const auto found = m_tables.find(fileName.toLower());
    if (found != m_tables.end()) return found->second;
    if (!QFileInfo::exists(fileName)) return nullptr;
    if (fileName.endsWith(QStringLiteral(".sql"), Qt::CaseInsensitive) && !IsSingleSelect(fileName))
        return nullptr;
    // The pointer is declared outside the try block so that a table whose Open fails can still be
    // deleted.
    TDataSet *table = nullptr;
    try {
        table = CreateDataSetForFile(nullptr, fileName);
        if (!table) return nullptr;
        table->Open();
    } catch (const std::exception &) {
        delete table;
        return nullptr;
    }
    // Only a table that opened is kept. Failures are not remembered, so a file that appears later
    // is found on the next request.
    m_tables[fileName.toLower()] = table;
    return table;
}

QString TMiniHelp::GetDescription(QWidget *control)
{
    auto *bound = dynamic_cast<IDataBoundControl *>(control);
    if (!bound || !bound->BoundDataSource()) return QString();
    TDataNode *node = OwningDataNode(bound->BoundDataSource()->DataSet());
    if (!node) return QString();
    TDataSet *table = HelpTable(node->GetMiniHelpFile());
    if (!table) return QString();
    QString key = node->GetTableName();
    // The key is the table name alone or with the field, such as "ORDERS.PRICE" for a control
    // bound to PRICE.
    if (!bound->BoundDataField().isEmpty()) key += QLatin1Char('.') + bound->BoundDataField();
    try {
        if (!table->Locate(QStringLiteral("ObjectName"), key, {loCaseInsensitive}))
            return QString();
        return table->FieldByName(QStringLiteral("Description"))->AsString();
    } catch (const std::exception &) {
        // A failure counts as no description, and ShowFor then tries the configuration.
        return QString();
    }
}

QString TMiniHelp::ConfigText(QWidget *control)
{
    if (!ConfigMan || !control) return QString();
    TForm *form = nullptr;
    // The walk starts at the control itself and stops at the nearest TForm, whose class name
    // becomes part of the path.
    for (QWidget *w = control; w && !form; w = w->parentWidget()) form = dynamic_cast<TForm *>(w);
    if (!form) return QString();
    const QString path =
        AppendUILanguage(QStringLiteral("MiniHelp")) + QLatin1Char(',') + form->ClassName();
    try {
        return ConfigMan->ReadValue(control->objectName(), path, QString());
    } catch (const std::exception &) {
        return QString();
    }
}

bool TMiniHelp::ShowFor(QWidget *control)
{
    // False means the control has a help context and HelpRequest should go on to the help file;
    // true ends the request, with or without a popup.
    if (!control || TUHForm::ControlHelpContext(control) != 0) return false;
    QString text = GetDescription(control);
    if (text.isEmpty()) text = ConfigText(control);
    if (!text.isEmpty()) {
        if (MiniHelpHook)
            MiniHelpHook(control, text);
        else
            ShowMiniHelpWindow(control, text);
    }
    return true;
}

TMiniHelp &GetMiniHelp()
{
    std::unique_ptr<TMiniHelp> &instance = MiniHelpInstance();
    // A call after FreeMiniHelp builds a new instance with no tables, and references taken before
    // it are then invalid.
    if (!instance) instance = std::make_unique<TMiniHelp>();
    return *instance;
}

void FreeMiniHelp()
{
    MiniHelpInstance().reset();
}

void InstallMiniHelp()
{
    // A hook that is already set stays, so calling this again changes nothing.
    if (!MiniHelpHook)
        MiniHelpHook = [](QWidget *control, const QString &text) {
            ShowMiniHelpWindow(control, text);
        };
}

bool LookupTextHeap(const QString &key, QString &text)
{
    // The text is cleared first, so a false result leaves it empty.
    text.clear();
    const QString fileName = GetTextHeapXmlFile();
    if (key.isEmpty() || !QFileInfo::exists(fileName)) return false;
    std::unique_ptr<TDataSet> heap;
    try {
        // The file is opened anew on each call and released on return, unlike the help tables,
        // which stay open.
        heap.reset(CreateDataSetForFile(nullptr, fileName));
        if (!heap) return false;
        // The heap is only read here.
        if (auto *client = dynamic_cast<TClientDataSet *>(heap.get())) client->SetReadOnly(true);
        heap->Open();
        // The first field holds the key and the third the text, so fewer than three cannot be a
        // heap.
        if (heap->FieldCount() < 3) return false;
        const QString keyField = heap->Fields().Fields(0)->FieldName();
        if (!heap->Locate(keyField, key, {loCaseInsensitive})) return false;
        text = heap->Fields().Fields(2)->AsString();
        return true;
    } catch (const std::exception &) {
        return false; // an unreadable heap gives no text, as a missing one does
    }
}
