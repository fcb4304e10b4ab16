/*
 * Turns widgets into images and passes them on to the clipboard, a graphic, a printer or a JPEG
 * file. Apart from the JPEG path, everything goes through TControlPrinter::Render, which has the
 * widget paint itself into an image and so does not depend on what covers it on the screen.
 * SaveControlAsJpeg reads the screen's pixels first and falls back to the widget's own painting.
 */
#include "lumivane/controls/control_pictures.h"

#include "lumivane/controls/text_printing.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/prompter.h"
#include "platform/classes/component.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/exceptions.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <memory>

namespace {

constexpr int kMsgNoPrinter = 50016;

// The widget that holds the whole content of a scroll area, or null.
QWidget *ScrolledContent(QWidget *control)
{
    auto *area = qobject_cast<QScrollArea *>(control);
    return area && area->widget() ? area->widget() : nullptr;
}

} // namespace

// A null control is accepted: the resolution is then 96, and the size and the picture come out
// empty.
TControlPrinter::TControlPrinter(QWidget *control)
    : m_control(control), m_pixelsPerInch(control ? control->logicalDpiY() : 96)
{}

// Only a QScrollArea that holds a widget is measured by its content. Other scrolling views, such
// as trees and text edits, give their own outer size.
QSize TControlPrinter::PictureSize() const
{
    if (!m_control) return {};
    if (QWidget *content = ScrolledContent(m_control)) return content->size();
    return m_control->size();
}

QImage TControlPrinter::Render() const
{
    if (!m_control) return {};
    // A QImage with a zero side is null and cannot be painted on, so each side is at least 1: a
    // control of 0 by 20 gives an image of 1 by 20.
    QImage image(PictureSize().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::white);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(m_control)) {
        // The picture starts at the content's origin whatever part is on the screen.
        area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->minimum());
        // The scroll bars stay at their minimum after the call, so rendering moves the visible
        // view of the control.
        area->verticalScrollBar()->setValue(area->verticalScrollBar()->minimum());
    }
    QWidget *source = ScrolledContent(m_control);
    if (!source) source = m_control;
    // Hidden children are skipped with everything on them; upper siblings cover lower ones.
    source->render(&image, QPoint(), QRegion(),
                   QWidget::DrawWindowBackground | QWidget::DrawChildren);
    return image;
}

void AddControlImage(QWidget *control, QMimeData *data)
{
    data->setImageData(TControlPrinter(control).Render());
}

void PrintControlImage(QWidget *control)
{
    auto data = std::make_unique<QMimeData>();
    AddControlImage(control, data.get());
    // The clipboard takes ownership of the data, hence the release; until then the unique_ptr
    // frees it if rendering throws.
    QApplication::clipboard()->setMimeData(data.release());
}

void CopyControlImage(QWidget *control, TGraphic *graphic)
{
    if (graphic) graphic->SetImage(TControlPrinter(control).Render());
}

void CopyDetachedControlImage(QWidget *host, QWidget *control, TGraphic *graphic)
{
    if (!control) return;
    auto panel = std::make_unique<QWidget>(host);
    panel->resize(control->size());
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::white);
    panel->setPalette(pal);
    // Declared after the panel so that it is destroyed first, also when an exception leaves the
    // function. The other order would let the panel delete its child and the pointer delete it
    // again.
    std::unique_ptr<TComponent> copy;
    if (auto *component = dynamic_cast<TComponent *>(control))
        copy.reset(CloneComponent(component, nullptr));
    if (auto *widget = dynamic_cast<QWidget *>(copy.get())) {
        widget->setParent(panel.get());
        widget->move(0, 0);
        // Changing the parent hides a widget, and Render leaves hidden children out, so the copy
        // must be shown explicitly. The panel itself can stay hidden.
        widget->show();
    }
    CopyControlImage(panel.get(), graphic);
    // The copy goes before the panel, whose child it is.
    if (auto *widget = dynamic_cast<QWidget *>(copy.get())) widget->setParent(nullptr);
}

void SaveControlAsJpeg(const QString &fileName, QWidget *control, int quality)
{
    if (fileName.isEmpty() || !control) return;
    // Brings the control's painting up to date before the screen is read. User input is held back,
    // so no click or key can start another action in the middle of the save.
    control->repaint();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    // The screen's pixels of the window area, frame included; without a screen that can be
    // read (an off-screen platform) the window paints itself.
    QImage picture;
    if (QScreen *screen = control->screen()) {
        // A window is taken with its frame and title bar; a child control has none, so its own
        // corner is mapped to screen coordinates.
        const QRect frame = control->isWindow()
                                ? control->frameGeometry()
                                : QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
        picture =
            screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
    }
    if (picture.isNull()) picture = control->grab().toImage();
    QImageWriter writer(fileName, "jpeg");
    if (quality > 0) writer.setQuality(quality);
    // JPEG has no transparency, so the picture is brought to a plain RGB format before it is
    // written.
    if (!writer.write(picture.convertToFormat(QImage::Format_RGB32)))
        throw Exception(writer.errorString());
}

QString GetJpegFilter()
{
    return QStringLiteral("JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg");
}

QString GetJpegExtension()
{
    return QStringLiteral("jpg");
}

bool PrintControlPicture(QWidget *control, const QString &title)
{
    if (!control) return false;
    // The search for installed printers is skipped when an override is set, as printing then does
    // not depend on them.
    if (!CurrentPrinterOverride() && QPrinterInfo::availablePrinterNames().isEmpty()) {
        GetPrompter()->Error({kMsgNoPrinter});
        return false;
    }
    QPrinter *printer = ProgramPrinter();
    // The name is set before the painter begins, because that is when the print job starts.
    printer->setDocName(title.isEmpty() ? QGuiApplication::applicationDisplayName()
                                        : title + QLatin1Char('_') + ProgramName());
    const QImage picture = TControlPrinter(control).Render();
    QPainter painter;
    if (!painter.begin(printer)) return false;
    // The picture keeps its proportions and is never enlarged.
    const QRect page = painter.viewport();
    // One picture pixel takes one printer pixel unless a side is too long. On a page of 1000 by
    // 1400, a picture of 2000 by 1000 becomes 1000 by 500, while one of 500 by 300 keeps its size.
    QSize size = picture.size();
    if (size.width() > page.width() || size.height() > page.height())
        size.scale(page.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRect(QPoint(0, 0), size), picture);
    // The painter is ended by hand rather than by its destructor, so that its success can be
    // returned.
    return painter.end();
}
