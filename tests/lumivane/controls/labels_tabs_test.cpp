// The windowed label, the status box and the tab sets.

#include "lumivane/controls/labels_status.h"
#include "lumivane/controls/tab_sets.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QShortcutEvent>
#include <gtest/gtest.h>

namespace {

// Renders into an image of the widget's own size, which also works for a widget that was never
// shown. The point is in widget coordinates and has to lie inside the widget. RGB32 carries no
// transparency, so the result compares equal to an opaque colour.
QColor PixelAt(QWidget &w, const QPoint &p)
{
    QImage image(w.size(), QImage::Format_RGB32);
    w.render(&image);
    return image.pixelColor(p);
}

TEST(MyLabel, SizesItselfToItsText)
{
    TMyLabel label;
    EXPECT_TRUE(label.AutoSize());
    EXPECT_TRUE(label.Transparent());
    EXPECT_TRUE(label.ShowAccelChar());
    label.SetCaption(QStringLiteral("&Name:"));
    EXPECT_EQ(label.DrawnText(), QStringLiteral("Name:"));
    const QFontMetrics fm(label.font());
    // The ampersand is not drawn, so the width is that of "Name:". The huge rectangle keeps the
    // measurement from being limited by the space available.
    EXPECT_EQ(
        label.width(),
        fm.boundingRect(QRect(0, 0, 10000, 10000), Qt::AlignLeft, QStringLiteral("Name:")).width());
    EXPECT_EQ(label.height(), fm.height() + 1);
    label.SetCaption(QString());
    EXPECT_GT(label.width(), 0) << "an empty caption measures as a blank";

    // A right-aligned label keeps its right edge.
    label.SetAlignment(Qt::AlignRight);
    label.SetCaption(QStringLiteral("Short"));
    label.move(100, 0);
    // Growing has to move the label left: at x 100 and 30 wide the right edge is 130, so a width
    // of 120 puts x at 10.
    const int right = label.x() + label.width();
    label.SetCaption(QStringLiteral("A much longer caption"));
    EXPECT_EQ(label.x() + label.width(), right);

    label.SetAutoSize(false);
    label.resize(10, 10);
    label.SetCaption(QStringLiteral("Other"));
    EXPECT_EQ(label.size(), QSize(10, 10));
}

TEST(MyLabel, TransparentLabelShowsTheParentsColour)
{
    QWidget panel;
    QPalette p = panel.palette();
    p.setColor(QPalette::Window, Qt::green);
    panel.setPalette(p);
    auto *label = new TMyLabel(&panel);
    label->SetCaption(QStringLiteral("x"));
    label->SetAlignment(Qt::AlignRight);
    EXPECT_EQ(label->BackgroundColor(), QColor(Qt::green));
    // The panel's colour changes after the label was made, so the label has to look it up when
    // painting and not keep a copy.
    p.setColor(QPalette::Window, Qt::blue);
    panel.setPalette(p);
    EXPECT_EQ(PixelAt(*label, QPoint(0, 0)), QColor(Qt::blue));
    label->SetTransparent(false);
    label->SetColor(Qt::red);
    EXPECT_EQ(PixelAt(*label, QPoint(0, 0)), QColor(Qt::red));
}

TEST(MyLabel, AcceleratorFocusesTheFocusControl)
{
    QWidget form;
    auto *label = new TMyLabel(&form);
    auto *edit = new QLineEdit(&form);
    auto *other = new QLineEdit(&form);
    label->SetCaption(QStringLiteral("&Name"));
    label->SetFocusControl(edit);
    form.show();
    QApplication::setActiveWindow(&form);
    other->setFocus();
    // An id of 0 would mean that no shortcut was registered, and the event built from it below
    // would prove nothing.
    ASSERT_NE(label->ShortcutId(), 0);
    EXPECT_NE(form.focusWidget(), edit);
    // The label answers its own shortcut (the application routes it by its identity).
    QShortcutEvent shortcut(QKeySequence(Qt::ALT | Qt::Key_N), label->ShortcutId());
    QApplication::sendEvent(label, &shortcut);
    EXPECT_EQ(form.focusWidget(), edit);
    label->setEnabled(false);
    other->setFocus();
    // The same event is sent again with the focus back on the other edit, so the disabled state is
    // what makes the difference.
    QApplication::sendEvent(label, &shortcut);
    EXPECT_EQ(form.focusWidget(), other) << "a disabled label hands nothing on";
    delete edit;
    EXPECT_EQ(label->FocusControl(), nullptr) << "a freed focus control is forgotten";
}

TEST(StatusBox, PanelsByIndex)
{
    TStatusBox box;
    QLabel *first = box.AddPanel(QStringLiteral("P0"), 24);
    box.AddPanel(QStringLiteral("P1"), 100, true);
    EXPECT_EQ(box.PanelCount(), 2);
    EXPECT_EQ(box.Panel(0), first);
    // Two panels make 0 and 1 the valid indexes; 2 is the first past the end and answers null.
    EXPECT_EQ(box.Panel(2), nullptr);
    EXPECT_GE(first->minimumWidth(), 24);
    box.RefreshPanel(5); // nothing there
    box.RefreshPanel(1);
}

TEST(NoteTabSet, TabsFollowTheNotebookPages)
{
    QWidget form;
    auto *book = new QStackedWidget(&form);
    const char *names[] = {"First", "", "Third"};
    for (const char *name : names) {
        // Created without a parent because addWidget makes the stacked widget its owner.
        auto *page = new QWidget;
        page->setWindowTitle(QString::fromLatin1(name));
        book->addWidget(page);
    }
    auto *tabs = new TNoteTabSet(&form);
    // The form is shown first, since isVisible stays false for a child of a hidden window whatever
    // the tab set decides.
    form.show();
    int prepared = 0;
    // Set before SetNoteBook, as attaching the notebook already builds the tabs and calls the
    // handler.
    tabs->OnPrepare = [&](TNoteTabSet *) { ++prepared; };
    tabs->SetNoteBook(book);
    EXPECT_EQ(prepared, 1);
    ASSERT_EQ(tabs->count(), 2) << "a page without a name gets no tab";
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("Third"));
    // Tab and page numbers part once a page is skipped: page 1 has no name, so tab 0 is page 0 and
    // tab 1 is page 2.
    EXPECT_EQ(tabs->PageOfTab(1), 2);
    EXPECT_EQ(tabs->currentIndex(), 0);
    EXPECT_TRUE(tabs->isVisible());
    tabs->setCurrentIndex(1);
    EXPECT_EQ(book->currentIndex(), 2) << "the second tab shows page 2";
    tabs->SelectNextTab();
    EXPECT_EQ(tabs->currentIndex(), 0) << "after the last, the first";
    tabs->SelectPriorTab();
    EXPECT_EQ(tabs->currentIndex(), 1);

    // The handler may rename pages and leave some out; one tab hides the tab set.
    tabs->OnAttachPage = [](TNoteTabSet *, QStackedWidget *, int page, QString &text,
                            bool &accept) {
        // Both values go back through the references: accept decides whether the page gets a tab,
        // text is its caption. Installing the handler is followed by RebuildTabs to apply it to
        // the tabs already there.
        accept = page == 0;
        text = text.toUpper();
    };
    tabs->RebuildTabs();
    ASSERT_EQ(tabs->count(), 1);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("FIRST"));
    EXPECT_FALSE(tabs->isVisible());
    tabs->addTab(QStringLiteral("More"));
    EXPECT_TRUE(tabs->isVisible()) << "a second tab shows it";
    // A request to hide wins over the tab count: there are two tabs now, and the set still
    // disappears.
    tabs->SetVisibleRequest(false);
    EXPECT_FALSE(tabs->isVisible());
}

} // namespace
