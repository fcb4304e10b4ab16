#pragma once
// Pictures of controls: a whole rendering of a control with its visible children, the whole
// content of a scrolled control included (TControlPrinter), put on the clipboard or into a
// graphic; a rendering of a copy of a control on a plain white ground; and what the screen shows
// of a control, saved as a JPEG file.

#include <QImage>
#include <QString>

class QMimeData;
class QWidget;
class TGraphic;

/// Renders one control for one call.
class TControlPrinter {
public:
    explicit TControlPrinter(QWidget *control);
    /// The picture of the control on white: a scroll area is first scrolled to its origin and
    /// gives its whole content; hidden children (and what lies on them) are left out.
    QImage Render() const;
    /// The size the picture takes.
    QSize PictureSize() const;
    int PixelsPerInch() const { return m_pixelsPerInch; }

private:
    QWidget *m_control;
    int m_pixelsPerInch;
};

/// Renders the control and puts the picture on the clipboard as a bitmap; nothing is printed.
void PrintControlImage(QWidget *control);
/// Adds the rendered picture of the control to clipboard data being put together.
void AddControlImage(QWidget *control, QMimeData *data);
/// Renders the control into the graphic.
void CopyControlImage(QWidget *control, TGraphic *graphic);
/// Renders a copy of the control, placed at the origin of a white panel of its size on the
/// host; the panel and the copy are freed afterwards, also on error. The copy is made by
/// streaming the control (only controls that are components of registered classes can be
/// copied; others are rendered as they are).
void CopyDetachedControlImage(QWidget *host, QWidget *control, TGraphic *graphic);
/// Saves what the screen shows of the control's window as a JPEG file (quality above 0 sets
/// it, else the codec's default); nothing for an empty file name. Raises on a write failure.
void SaveControlAsJpeg(const QString &fileName, QWidget *control, int quality);
/// The file filter and default extension of JPEG files for save dialogs.
QString GetJpegFilter();
QString GetJpegExtension();
/// Prints the rendered picture of the control, scaled down to fit, on one page of the current
/// printer (CurrentPrinterOverride, else the system's default); without any printer message
/// 50016 tells so. False when nothing was printed.
bool PrintControlPicture(QWidget *control, const QString &title);
