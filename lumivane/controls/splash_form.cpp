/*
 * Draws the splash window and keeps a global pointer to the form created last, through which
 * SplashForm and the two dialog service slots reach it. A caller sets StepCount, fills the form
 * with SetPicture or Build, and calls StepProgress as work is done. Both ways of filling place the
 * strip through SetProgressTop; paintEvent paints just that strip, and child widgets show the
 * rest.
 */
#include "lumivane/controls/splash_form.h"

#include "lumivane/controls/cell_drawing.h"
#include "lumivane/controls/gradient.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "platform/gui/guarded.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRandomGenerator>

namespace {

QPointer<TSplashForm> &LiveSplash()
{
    static QPointer<TSplashForm> splash;
    return splash;
}

} // namespace

TColor SplashContrastColor(TColor base)
{
    // The weights add up to 8, so 1024 is the middle: grey 128 gives 1024 and so black, grey 127
    // gives 1016 and so white. Pure green (1275) counts as light, pure red (510) as dark.
    const QColor color = ColorToQColor(base);
    return 2 * color.red() + 5 * color.green() + color.blue() >= 1024 ? clBlack : clWhite;
}

TSplashForm::TSplashForm(QWidget *owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("SplashForm"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    resize(261, 137);
    // Only the colour channels of the random number: its top byte would make a system colour.
    m_baseColor = TColor(QRandomGenerator::global()->bounded(0x7FFFFFFF) & 0xFFFFFF);
    m_contrastColor = SplashContrastColor(m_baseColor);
    SetProgressTop(121);
    LiveSplash() = this;
}

TSplashForm::~TSplashForm()
{
    // A newer form may have taken over the pointer, and then it must stay registered.
    if (LiveSplash() == this) LiveSplash() = nullptr;
}

QRect TSplashForm::ProgressRect() const
{
    return QRect(0, m_progressTop, width(), kProgressHeight);
}

void TSplashForm::SetProgressTop(int y)
{
    m_progressTop = y;
    // SetPicture may have changed the width just before, so the filled length is worked out again.
    // The test keeps a StepCount of 0 from dividing by zero.
    m_progressRight = StepCount > 0 ? width() * m_stepsDone / StepCount : 0;
}

void TSplashForm::SetPicture(const QImage &picture)
{
    if (!m_picture) {
        m_picture = new QLabel(this);
        m_picture->setObjectName(QStringLiteral("Picture"));
    }
    m_picture->setPixmap(QPixmap::fromImage(picture));
    m_picture->resize(picture.size());
    if (picture.width() <= 30 || picture.height() <= 30) {
        m_picture->move((width() - picture.width()) / 2, (121 - picture.height()) / 2);
        SetProgressTop(121);
    } else {
        m_picture->move(0, 0);
        resize(picture.width(), picture.height() + kProgressHeight);
        SetProgressTop(picture.height());
    }
}

void TSplashForm::Build()
{
    setWindowOpacity(220.0 / 255.0);
    m_band = new TGradient(this);
    m_band->setObjectName(QStringLiteral("Band"));
    auto *label = new QLabel(ProgramName() + QLatin1Char(' '), m_band);
    label->setObjectName(QStringLiteral("ProgramLabel"));
    QFont labelFont(QStringLiteral("Tahoma"));
    labelFont.setPointSize(24);
    labelFont.setBold(true);
    labelFont.setItalic(true);
    label->setFont(labelFont);
    label->setAttribute(Qt::WA_TranslucentBackground);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Measures the text for the band's height. The label is then stretched over the whole band so
    // that the right alignment takes effect, and the trailing space holds the text off the edge.
    label->adjustSize();
    const int bandHeight = label->height() + 3;
    m_band->setGeometry(0, 0, width(), bandHeight);
    label->setGeometry(0, 0, width(), bandHeight);

    m_figure = new TGradient(this);
    m_figure->setObjectName(QStringLiteral("Figure"));
    m_figure->resize(250, 150);
    m_figure->SetColor2(m_baseColor);
    m_figure->SetColor1(m_contrastColor);
    m_figure->SetROP(ropShift);
    // Any figure but the last one.
    m_figure->SetStyle(TGradientStyle(QRandomGenerator::global()->bounded(gButterfly)));
    m_figure->AssignTo(m_band);
    // The figure fills the rest of the window above the strip.
    m_figure->setGeometry(0, bandHeight, width(), height() - bandHeight - kProgressHeight);
    // bottom() is the last row inside the figure, so the strip starts one below it: at the default
    // height of 137 that is 137 - 16 = 121.
    SetProgressTop(m_figure->geometry().bottom() + 1);
    m_figure->SetAnimated(true);
}

void TSplashForm::StepProgress()
{
    // This also returns for a StepCount of 0, so the division below never meets it.
    if (m_stepsDone >= StepCount) return;
    ++m_stepsDone;
    m_progressRight = width() * m_stepsDone / StepCount;
    update(ProgressRect());
}

void TSplashForm::paintEvent(QPaintEvent *)
{
    RunGuarded([this] {
        const QRect strip = ProgressRect();
        // Both gradients go to an off-screen image and reach the window in one draw. The inner
        // block ends the painter on the image before the image is used.
        QImage bitmap(strip.size(), QImage::Format_RGB32);
        {
            QPainter canvas(&bitmap);
            FillGradient(canvas, QRect(QPoint(0, 0), strip.size()), m_baseColor, true,
                         m_contrastColor);
            if (m_progressRight > 0)
                FillGradient(canvas, QRect(0, 0, m_progressRight, strip.height()), m_baseColor,
                             false, m_contrastColor);
        }
        QPainter painter(this);
        painter.drawImage(strip.topLeft(), bitmap);
    });
}

TSplashForm *SplashForm()
{
    return LiveSplash();
}

void InstallSplashServices()
{
    TDialogServiceSlots &services = DialogServices();
    // Both slots look the form up at each call, so they can be installed before a form exists and
    // do nothing once it is gone.
    services.ShowSplash = [] {
        // A user who asked to break sees no splash again.
        if (BreakRequested) return;
        if (TSplashForm *splash = LiveSplash()) splash->show();
    };
    services.HideSplash = [] {
        if (TSplashForm *splash = LiveSplash()) splash->hide();
    };
}
