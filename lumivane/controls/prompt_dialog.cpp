/*
 * Builds the message window in code: the constructor creates the widgets, and the setters fill,
 * show or hide them for the message at hand. A caller sets the texts, picks the layout with
 * SetKind and runs ShowModal; the first showEvent then settles tabs, captions and size from what
 * was set, so the setters that affect these have to come before it. The answer buttons report
 * through SetModalResult, while copying and printing share the lines that ReportLines collects. A
 * list shared by the dialogs holds those that exist, and InstallPromptDialog registers a factory
 * for the window with the dialog services.
 */
#include "lumivane/controls/prompt_dialog.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/controls/text_printing.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/foundation_gui/modal_trigger.h"
#include "lumivane/foundation_gui/plain_dialogs.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_list.h"
#include "lumivane/model/bus/bus_location.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QGroupBox>
#include <QBitmap>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

LV_PUBLISHED(TPromptDlg, TUHForm) {}

namespace {

// Lexicon texts of the dialog.
constexpr int kLexSuppress = 0;
constexpr int kLexProperties = 45;
constexpr int kLexDoIt = 69;
constexpr int kLexCancel = 71;
constexpr int kLexClose = 72;
constexpr int kLexInformation = 119;
constexpr int kLexNoAddonInfo = 153;
constexpr int kLexCopy = 195;
constexpr int kLexReportError = 199;
constexpr int kLexPrint = 249;
constexpr int kLexMessage = 334;
constexpr int kLexDetails = 335;
constexpr int kLexNo = 352;
constexpr int kLexYes = 353;

// Another window asks every prompt dialog to answer No.
constexpr QEvent::Type kCancelDialogsEvent = QEvent::Type(0x8082);

// Pixel widths. A dialog without a question gives its single answer button 75 + 30 = 105.
constexpr int kButtonWidth = 75;
constexpr int kCloseWidening = 30;
// A message of up to 64 characters leaves the form's size alone; from 65 on FitMessage measures
// it.
constexpr int kShortText = 64;

// The list is a local static, so it is built at first use and does not depend on the order in
// which other static objects start. The constructor and the destructor change it through the
// reference.
QList<TPromptDlg *> &openDialogs()
{
    static QList<TPromptDlg *> dialogs;
    return dialogs;
}

// Describes where the user is as Name=value lines; bus must not be null. RootPath comes from the
// topmost parent, Path from the bus itself. A missing URL or About leaves the value empty but
// keeps the line, so the report has the same keys each time; only Folder depends on a selected
// node.
QString BusLines(TDatabus *bus)
{
    QStringList lines;
    TDatabus *root = bus;
    while (root->ParentBus()) root = root->ParentBus();
    lines << QStringLiteral("RootPath=") + (root->URL() ? root->URL()->FullPath() : QString());
    lines << QStringLiteral("Path=") + (bus->URL() ? bus->URL()->FullPath() : QString());
    lines << QStringLiteral("AppPath=") + bus->GetTitleChain();
    lines << QStringLiteral("Version=") + (bus->About() ? bus->About()->Version() : QString());
    if (TProtoNode *node = bus->SelectedNode()) {
        // The backslash is the fallback when the bus has no style or no data tree to name its own
        // separator.
        QString separator = QStringLiteral("\\");
        if (bus->Style() && bus->Style()->DataTree())
            separator = bus->Style()->DataTree()->PathSep();
        QString path = node->GetTreePath();
        if (path.isEmpty()) path = node->DisplayLabel();
        // Puts one tree level on a line: with the backslash as separator, A\B\C becomes
        // "Folder=A", "B" and "C", and the key stands before the first level only.
        lines << QStringLiteral("Folder=") + path.replace(separator, QStringLiteral("\n"));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TPromptDlg::TPromptDlg(TComponent *owner) : TUHForm(owner)
{
    openDialogs().append(this);
    setObjectName(QStringLiteral("PromptDlg"));
    setBackgroundRole(QPalette::Base);
    // Both roles become white, so the form and the children that inherit its palette share one
    // background whatever the style's window colour is.
    QPalette white = palette();
    white.setColor(QPalette::Base, Qt::white);
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setMinimumSize(410, 157);

    m_img = new QLabel(this);
    m_img->setObjectName(QStringLiteral("Img"));
    m_img->setFixedSize(40, 40);
    m_img->setAlignment(Qt::AlignCenter);

    m_ntbk = new QStackedWidget(this);
    m_ntbk->setObjectName(QStringLiteral("Ntbk"));
    auto *page1 = new QWidget(m_ntbk);
    auto *page1Layout = new QVBoxLayout(page1);
    page1Layout->setContentsMargins(0, 0, 0, 0);
    m_remark = new QLabel(page1);
    m_remark->setObjectName(QStringLiteral("RemarkBox"));
    m_remark->setAlignment(Qt::AlignCenter);
    m_remark->setWordWrap(true);
    // Messages can contain characters such as < and &. As plain text they appear as written
    // instead of being taken for markup.
    m_remark->setTextFormat(Qt::PlainText);
    m_remark->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Selectable text would give the label a menu of its own. This policy leaves the right click
    // to the parents, so it reaches contextMenuEvent of the dialog.
    m_remark->setContextMenuPolicy(Qt::NoContextMenu);
    QFont bold = QApplication::font();
    bold.setPixelSize(13);
    bold.setBold(true);
    m_remark->setFont(bold);
    m_list = new QGroupBox(page1);
    m_list->setObjectName(QStringLiteral("List"));
    m_listLayout = new QVBoxLayout(m_list);
    m_listButtons = new QButtonGroup(m_list);
    m_list->hide();
    page1Layout->addWidget(m_remark, 1);
    page1Layout->addWidget(m_list, 1);
    m_ntbk->addWidget(page1);
    m_detail = new QPlainTextEdit(m_ntbk);
    m_detail->setObjectName(QStringLiteral("DetailBox"));
    m_detail->setReadOnly(true);
    m_detail->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_ntbk->addWidget(m_detail);

    m_tabs = new QTabBar(this);
    m_tabs->setObjectName(QStringLiteral("TabSet"));
    m_tabs->setShape(QTabBar::RoundedSouth);
    m_tabs->addTab(QStringLiteral("&1 - ") + LexiconText(kLexMessage));
    m_tabs->addTab(QStringLiteral("&2 - ") + LexiconText(kLexDetails));
    // The tab index is used directly as the page index, so the tabs and the pages of m_ntbk must
    // be added in the same order: message first, details second.
    connect(m_tabs, &QTabBar::currentChanged, m_ntbk, &QStackedWidget::setCurrentIndex);

    m_suppress = new QCheckBox(this);
    m_suppress->setObjectName(QStringLiteral("Suppress"));
    m_suppress->setText(LexiconText(kLexSuppress));
    m_suppress->hide();
    // The third answer and Yes start hidden, and SetKind shows them for the kinds that ask
    // something. Their captions are set in the first showEvent.
    m_unaware = AddButton(QStringLiteral("btnUnaware"), kLexCancel, kPromptThird);
    m_unaware->hide();
    m_doIt = AddButton(QStringLiteral("btnDoIt"), kLexDoIt, kPromptYes);
    m_doIt->setDefault(true);
    m_doIt->hide();
    // This button stays visible for every kind, which is why Escape can rely on it.
    m_no = AddButton(QStringLiteral("btnNo"), kLexClose, kPromptNo);
    // A result of 0 connects no modal result, so help and print leave the dialog open.
    m_help = AddButton(QStringLiteral("btnHelp"), kLexInformation, 0);
    m_help->setText(QStringLiteral("?"));
    connect(m_help, &QPushButton::clicked, this, [this] { ShowHelpText(); });
    m_print = AddButton(QStringLiteral("btnPrint"), kLexPrint, 0);
    m_print->setText(LexiconText(kLexPrint));
    // Tested once, while the dialog is built: a printer that appears later does not enable the
    // button of this dialog.
    m_print->setEnabled(CurrentPrinterOverride() ||
                        !QPrinterInfo::availablePrinterNames().isEmpty());
    connect(m_print, &QPushButton::clicked, this, [this] { PrintReport(); });

    auto *top = new QHBoxLayout;
    top->addWidget(m_img, 0, Qt::AlignTop);
    top->addWidget(m_ntbk, 1);
    auto *bar = new QHBoxLayout;
    bar->addWidget(m_suppress);
    bar->addStretch(1);
    for (QPushButton *button : {m_unaware, m_doIt, m_no, m_help, m_print}) bar->addWidget(button);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top, 1);
    layout->addWidget(m_tabs);
    layout->addLayout(bar);

    m_menu = new QMenu(this);
    m_miCopy = m_menu->addAction(LexiconText(kLexCopy), this, [this] { CopyReport(); });
    m_miCopy->setObjectName(QStringLiteral("mi_Copy"));
    m_miSpDlg = m_menu->addAction(LexiconText(kLexReportError), this, [this] {
        // The hook is read when the item is chosen, not when the menu is built, so one installed
        // after the constructor ran still works.
        if (FeedbackHook) FeedbackHook(this);
    });
    m_miSpDlg->setObjectName(QStringLiteral("mi_SpDlg"));
    m_miProps = m_menu->addAction(
        LexiconText(kLexProperties) + QStringLiteral(": ") + ProgramName(), this, [this] {
            if (PropInspectorHook) PropInspectorHook(this);
        });
    m_miProps->setObjectName(QStringLiteral("mi_Props"));
    if (ZQ) {
        // The buttons' pictures from the image module.
        const struct {
            QPushButton *Button;
            void (TZQ::*Glyph)(TBitmap *) const;
        } glyphs[] = {{m_doIt, &TZQ::GetDoItGlyph},
                      {m_no, &TZQ::GetCancelGlyph},
                      {m_help, &TZQ::GetHelpGlyph},
                      {m_print, &TZQ::GetPrintGlyph}};
        for (const auto &glyph : glyphs) {
            const QIcon icon = ZQGlyphIcon(glyph.Glyph);
            // A button without a picture keeps its caption alone.
            if (!icon.isNull()) glyph.Button->setIcon(icon);
        }
    }
    resize(410, 190);
}

// Takes the dialog out of the shared list, which would otherwise keep a dangling pointer and make
// PopupMenu count a dialog that is gone.
TPromptDlg::~TPromptDlg()
{
    openDialogs().removeAll(this);
}

// Returns a copy, so a caller can go through it while dialogs are created or destroyed. The
// pointers are not owned and become invalid with their dialogs.
QList<TPromptDlg *> TPromptDlg::OpenDialogs()
{
    return openDialogs();
}

// The hint is the Lexicon number of the tooltip, not of the caption, which is set separately. The
// dialog owns the button as its parent. A result other than 0 becomes the modal result on a click.
QPushButton *TPromptDlg::AddButton(const QString &name, int hint, int result)
{
    auto *button = new QPushButton(this);
    button->setObjectName(name);
    button->setToolTip(LexiconText(hint));
    button->setFixedWidth(kButtonWidth);
    // An auto-default button takes over the default role when it gets the focus; without this,
    // Enter would no longer belong to m_doIt.
    button->setAutoDefault(false);
    if (result)
        connect(button, &QPushButton::clicked, this, [this, result] { SetModalResult(result); });
    return button;
}

void TPromptDlg::SetCaption(const QString &caption)
{
    TUHForm::SetCaption(caption);
}

void TPromptDlg::SetRemark(const QString &text)
{
    m_remark->setText(text);
}

// Set this before the first show: an empty detail text makes showEvent hide the tabs, and a text
// set later does not bring them back.
void TPromptDlg::SetDetail(const QString &text)
{
    m_detail->setPlainText(text);
}

void TPromptDlg::SetListCaption(const QString &caption)
{
    m_list->setTitle(caption);
}

// Replaces the radio buttons. Each gets its position as its id, so indexes in and out are
// positions in items: with A, B and C, choosing C makes ListItemIndex return 2.
void TPromptDlg::SetListItems(const QStringList &items)
{
    // buttons() returns a list of its own, so removing from the group does not disturb the loop.
    for (QAbstractButton *button : m_listButtons->buttons()) {
        m_listButtons->removeButton(button);
        // Deleting the widget also takes it out of m_listLayout.
        delete button;
    }
    m_listItems = items;
    for (int i = 0; i < items.size(); ++i) {
        auto *radio = new QRadioButton(items[i], m_list);
        m_listLayout->addWidget(radio);
        m_listButtons->addButton(radio, i);
    }
}

// An index without a button, such as -1 or one past the end, leaves the present choice as it is.
void TPromptDlg::SetListItemIndex(int index)
{
    if (QAbstractButton *button = m_listButtons->button(index)) button->setChecked(true);
}

// Returns -1 while no item is chosen.
int TPromptDlg::ListItemIndex() const
{
    return m_listButtons->checkedId();
}

void TPromptDlg::SetSuppressCaption(const QString &caption)
{
    m_suppress->setText(caption);
}

void TPromptDlg::SetSuppressChecked(bool checked)
{
    m_suppress->setChecked(checked);
}

bool TPromptDlg::SuppressChecked() const
{
    return m_suppress->isChecked();
}

void TPromptDlg::SetHelpContext(int context)
{
    TUHForm::SetHelpContext(context);
}

// Picks the icon and shows the widgets that the kind needs. It does not put back what an earlier
// kind changed, so call it once for a dialog, and before the first show, because showEvent derives
// the captions from which buttons are hidden. An unlisted kind gets the warning icon and leaves
// the widgets alone.
void TPromptDlg::SetKind(int kind)
{
    m_kind = kind;
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxWarning;
    switch (kind) {
        case 0:
            icon = QStyle::SP_MessageBoxInformation;
            break;
        case 1:
            icon = QStyle::SP_MessageBoxQuestion;
            m_doIt->show();
            break;
        case 2:
            icon = QStyle::SP_MessageBoxCritical;
            break;
        case 3:
            icon = QStyle::SP_MessageBoxInformation;
            m_suppress->show();
            break;
        case 4:
            icon = QStyle::SP_MessageBoxQuestion;
            m_doIt->show();
            // The list takes the place of the message on page 1. ReportLines then reports the
            // items, and FitMessage does nothing because the label is hidden.
            m_list->show();
            m_remark->hide();
            m_suppress->show();
            break;
        case 5:
            icon = QStyle::SP_MessageBoxCritical;
            m_print->hide();
            // Disabled rather than hidden, because showEvent sets the visibility of this button
            // again from MiniHelpHook.
            m_help->setEnabled(false);
            break;
        case 6:
            icon = QStyle::SP_MessageBoxQuestion;
            m_doIt->show();
            m_suppress->show();
            break;
        case 7:
            icon = QStyle::SP_MessageBoxQuestion;
            // Three answers: Yes, No and the third one captioned Cancel. Escape still answers No
            // here.
            m_unaware->show();
            m_doIt->show();
            break;
        default:
            break;
    }
    m_img->setPixmap(style()->standardIcon(icon).pixmap(32, 32));
}

int TPromptDlg::ShowModal()
{
    return TUHForm::ShowModal();
}

// The arrangement is done once, at the first show, when the setters have run. The tabs go before
// the message is measured, since hiding them leaves more room for the label.
void TPromptDlg::showEvent(QShowEvent *e)
{
    if (!FirstShowDone()) {
        // 1. Tabs only with a detail text; the form is lower without them.
        const bool tabs = !m_detail->toPlainText().isEmpty();
        if (!tabs) {
            const int tabHeight = m_tabs->sizeHint().height();
            m_tabs->hide();
            // The minimum height wins: from 190, tabs 25 high give 165, but tabs 40 high give 157
            // instead of 150.
            resize(width(), qMax(minimumHeight(), height() - tabHeight));
        }
        // 2. Captions: a message without a question has one wider "Close" button.
        m_doIt->setText(LexiconText(kLexYes));
        // isHidden tells whether SetKind asked for the button; isVisible would also depend on the
        // form being on screen.
        if (!m_doIt->isHidden()) {
            m_no->setText(LexiconText(kLexNo));
        } else {
            m_no->setFixedWidth(kButtonWidth + kCloseWidening);
            m_no->setText(LexiconText(kLexClose));
        }
        if (!m_unaware->isHidden()) m_unaware->setText(LexiconText(kLexCancel));
        // 3. Help needs the mini help; printing is not offered in the information kiosk.
        m_help->setVisible(bool(MiniHelpHook));
        if (InfoKioskMode) m_print->hide();
        // 4. A long message enlarges the form.
        FitMessage();
    }
    TUHForm::showEvent(e);
    raise();
    HideSplash();
}

// Enlarges the form by the difference between the room the text needs and the room the label has,
// since the rest of the form keeps its size.
void TPromptDlg::FitMessage()
{
    const QString text = m_remark->text();
    if (m_remark->isHidden() || text.size() <= kShortText) return;
    // Hiding the tabs and changing the buttons leaves the label's geometry out of date. Without
    // this step the differences below would be taken from old sizes.
    if (layout()) layout()->activate();
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect(0, 0, 1024, 768);
    // The text is wrapped at half the screen width, so on a screen 1920 wide the lines are at most
    // about 960 before the form grows in height.
    const QRect measured = m_remark->fontMetrics().boundingRect(
        QRect(0, 0, area.width() / 2, area.height()),
        Qt::TextWordWrap | Qt::TextExpandTabs | Qt::AlignLeft | Qt::AlignTop, text);
    const int dw = measured.width() - m_remark->width();
    const int dh = measured.height() - m_remark->height();
    // One positive difference is enough to go on, and the other may be negative. With dw = 550 and
    // dh = -20 a form of 410 by 190 becomes 960 by 180, trading height for width.
    if (dw <= 0 && dh <= 0) return;
    int w = width() + dw;
    int h = height() + dh + 10;
    if (w > area.width() - 50) w = area.width() - 50;
    if (h > area.height() - 50) h = area.height() - 50;
    // The minimum is applied after the screen limit and so has the last word.
    resize(qMax(w, minimumWidth()), qMax(h, minimumHeight()));
}

// Follows what the dialog shows: the list items replace the message when the list is in use, and
// the details are added only while the tabs are not hidden.
QStringList TPromptDlg::ReportLines() const
{
    QStringList lines;
    lines << ProgramName() + QLatin1Char(' ') + FullVersionText();
    lines << QString();
    lines << QStringLiteral("Time=") +
                 QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    lines << QStringLiteral("Title=") + windowTitle();
    // Without a bus list or an active bus, the lines about the place are left out.
    if (TDatabus *bus = GetDatabusList() ? GetDatabusList()->GetActiveBus() : nullptr)
        lines << BusLines(bus).split(QLatin1Char('\n'));
    lines << QString();
    if (!m_list->isHidden())
        lines << m_listItems;
    else
        lines << m_remark->text();
    if (!m_tabs->isHidden()) {
        lines << QString();
        lines << m_detail->toPlainText();
    }
    return lines;
}

// Joins the lines with CR LF, the line end that Windows programs expect in pasted text.
void TPromptDlg::CopyReport()
{
    CopyTextToClipboard(ReportLines().join(QStringLiteral("\r\n")));
}

void TPromptDlg::PrintReport()
{
    TStringList lines;
    for (const QString &line : ReportLines()) lines.Add(line);
    const QFont font = m_remark->font();
    PrintTextLines(QString(), windowTitle(), lines, &font, 0, 0);
}

void TPromptDlg::ShowHelpText()
{
    // The help button depends on MiniHelpHook alone, so the source of the text has to be tested
    // here too.
    if (!MiniHelpHook || !HelpTextHook) return;
    QString text =
        HelpTextHook(QString::number(HelpContext()), AppendUILanguage(QStringLiteral("Prompt")));
    if (text.isEmpty()) text = LexiconText(kLexNoAddonInfo);
    MiniHelpHook(m_suppress, text);
}

QMenu *TPromptDlg::PopupMenu()
{
    m_miSpDlg->setVisible(bool(FeedbackHook));
    // This dialog is in the list itself, so a size of 1 means that it is the only one. A second
    // dialog disables the item.
    m_miSpDlg->setEnabled(openDialogs().size() <= 1);
    m_miProps->setVisible(bool(PropInspectorHook));
    return m_menu;
}

void TPromptDlg::contextMenuEvent(QContextMenuEvent *e)
{
    if (contextMenuPolicy() == Qt::NoContextMenu) return;
    // popup returns at once, so the menu has to outlive this call; it is a child of the dialog.
    PopupMenu()->popup(e->globalPos());
}

void TPromptDlg::keyPressEvent(QKeyEvent *e)
{
    if (e->key() == Qt::Key_Escape) {
        // Going through the button gives Escape the same path as a mouse click.
        m_no->click();
        return;
    }
    // Sees only keys that the focused widget has left unhandled, so a text box that copies its own
    // selection comes first.
    if (e->matches(QKeySequence::Copy) ||
        (e->key() == Qt::Key_Insert && e->modifiers() == Qt::ControlModifier)) {
        CopyReport();
        return;
    }
    TUHForm::keyPressEvent(e);
}

// Answers No without a click on a button and consumes the event, whatever the kind of the dialog.
bool TPromptDlg::event(QEvent *e)
{
    if (e->type() == kCancelDialogsEvent) {
        SetModalResult(kPromptNo);
        return true;
    }
    return TUHForm::event(e);
}

void InstallPromptDialog()
{
    TDialogServiceSlots &services = DialogServices();
    // Each call makes a new dialog without an owner component, so the returned pointer alone
    // decides how long it lives.
    services.CreatePromptDialog = []() -> std::unique_ptr<IPromptDialog> {
        return std::make_unique<TPromptDlg>();
    };
    InstallMiniHelp();
    // The error box, the beep and the modal wait.
    InstallWidgetServices();
}
