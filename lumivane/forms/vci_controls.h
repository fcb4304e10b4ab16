#pragma once
// The controls that object fields store, one root control per record in a binary component
// stream: a picture (TVCIImage), a vector shape (TVCIShape), a panel, a label and a memo.
// TVCIMetaData registers them for streaming and names them for choice boxes.

#include "lumivane/forms/shaper.h"
#include "platform/classes/component.h"
#include "platform/graphics/bitmaps.h"

#include <QWidget>

#include <functional>
#include <memory>

class QMouseEvent;
class QPaintEvent;
class TStringList;
class TStrings;

/// Turns a double click followed by the mouse-up into one event: the control's double click
/// arms it, the next mouse-up (any button) disarms it and reports the release.
class TDoubleUp {
public:
    explicit TDoubleUp(QWidget *control) : m_control(control) {}
    QWidget *Control() const { return m_control; }
    bool Armed() const { return m_armed; }
    void Arm() { m_armed = true; }
    void MouseUp(int x, int y);
    std::function<void(QWidget *control, int x, int y)> OnDoubleUp;

private:
    QWidget *m_control;
    bool m_armed = false;
};

/// What the VCI view asks of a picture or a shape.
class IVCIControl {
public:
    virtual ~IVCIControl() = default;
    /// Stored only when it differs.
    virtual void SetStatus(int value) = 0;
    virtual int GetStatus() const = 0;
    virtual TDoubleUp *GetDoubleUp() = 0;
};

/// A widget that streams as a component, with its place and size.
class TVCIControl : public QWidget, public TComponent {
    LV_CLASS(TVCIControl)

public:
    explicit TVCIControl(TComponent *owner);
    int Left() const { return x(); }
    void SetLeft(int value) { move(value, y()); }
    int Top() const { return y(); }
    void SetTop(int value) { move(x(), value); }
    int Width() const { return width(); }
    void SetWidth(int value) { resize(value, height()); }
    int Height() const { return height(); }
    void SetHeight(int value) { resize(width(), value); }
    /// Hidden only when hidden on purpose (a control not yet placed on a parent still counts
    /// as visible).
    bool Visible() const { return !isHidden() || !testAttribute(Qt::WA_WState_ExplicitShowHide); }
    void SetVisible(bool value) { setVisible(value); }
};

class TVCIImage : public TVCIControl, public IVCIControl {
    LV_CLASS(TVCIImage)

public:
    explicit TVCIImage(TComponent *owner);
    ~TVCIImage() override;

    TPicture *Picture() const { return m_picture.get(); }
    void SetPicture(TPicture *value);
    bool Stretch() const { return m_stretch; }
    void SetStretch(bool value);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value);

    /// A point hits the image unless it is transparent and the pixel under the point has the
    /// colour of the top-left pixel.
    bool HitTest(QPoint point) const;

    void SetStatus(int value) override { m_status = value; }
    int GetStatus() const override { return m_status; }
    TDoubleUp *GetDoubleUp() override { return &m_doubleUp; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    /// The picture as shown: at its own size, or stretched over the control.
    QImage Shown() const;
    /// Transparent parts let clicks through to what lies below.
    void UpdateMask();

    std::unique_ptr<TPicture> m_picture;
    bool m_stretch = false;
    bool m_transparent = false;
    int m_status = 0;
    TDoubleUp m_doubleUp;
};

class TVCIShape : public TVCIControl, public IVCIControl {
    LV_CLASS(TVCIShape)

public:
    explicit TVCIShape(TComponent *owner);
    ~TVCIShape() override;

    TShaper *Shape() const { return m_shaper.get(); }
    void SetShape(TShaper *value) { m_shaper->Assign(value); }
    /// One "X;Y" line a point; writing the lines parses them into the painter.
    TStrings *Points() const;
    void SetPoints(TStrings *value);
    int Status() const { return m_shaper->Status(); }
    void SetStatus(int value) override { m_shaper->SetStatus(value); }
    int GetStatus() const override { return Status(); }
    TDoubleUp *GetDoubleUp() override { return &m_doubleUp; }

    void Loaded() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::unique_ptr<TShaper> m_shaper;
    std::unique_ptr<TStringList> m_points;
    bool m_formatting = false;
    TDoubleUp m_doubleUp;
};

/// A panel of the VCI family: a caption on a face.
class TVCIPanel : public TVCIControl {
    LV_CLASS(TVCIPanel)

public:
    explicit TVCIPanel(TComponent *owner) : TVCIControl(owner) {}
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
};

/// A label of the VCI family.
class TVCILabel : public TVCIControl {
    LV_CLASS(TVCILabel)

public:
    explicit TVCILabel(TComponent *owner) : TVCIControl(owner) {}
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_caption;
};

/// A memo of the VCI family: lines of text.
class TVCIMemo : public TVCIControl {
    LV_CLASS(TVCIMemo)

public:
    explicit TVCIMemo(TComponent *owner);
    ~TVCIMemo() override;
    TStrings *Lines() const;
    void SetLines(TStrings *value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<TStringList> m_lines;
};

/// The VCI classes for streams and choice boxes.
class TVCIMetaData {
public:
    /// Registers the five classes unless the registry knows TVCIImage already.
    static void RegisterClasses();
    /// An empty line, then TVCIImage, TVCIShape, TVCIPanel, TVCILabel and TVCIMemo.
    static void ClassNames(TStrings &list);
};
