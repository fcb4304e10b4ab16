#pragma once
// The splash window shown while the main window loads a bus: a picture, or two gradients with
// the program's name, over a progress strip that steps once per loaded part.

#include "platform/graphics/graphics.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class TGradient;

class TSplashForm : public QWidget {
public:
    explicit TSplashForm(QWidget *owner = nullptr);
    ~TSplashForm() override;

    static constexpr int kProgressHeight = 16;

    /// Shows picture: a small one (at most 30 pixels wide or high) centred with the strip at
    /// 121, a larger one filling the window above the strip.
    void SetPicture(const QImage &picture);
    /// The built-in splash: a band with the program name over an animated gradient.
    void Build();
    /// One step of the progress strip; nothing once StepCount steps are done.
    void StepProgress();

    int StepCount = 0;
    int StepsDone() const { return m_stepsDone; }
    int ProgressTop() const { return m_progressTop; }
    int ProgressRight() const { return m_progressRight; }
    QRect ProgressRect() const;
    TColor BaseColor() const { return m_baseColor; }
    TColor ContrastColor() const { return m_contrastColor; }
    QLabel *PictureControl() const { return m_picture; }
    TGradient *Band() const { return m_band; }
    TGradient *Figure() const { return m_figure; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void SetProgressTop(int y);

    int m_progressTop = 121;
    int m_progressRight = 0;
    int m_stepsDone = 0;
    TColor m_baseColor = 0;
    TColor m_contrastColor = 0;
    QLabel *m_picture = nullptr;
    TGradient *m_band = nullptr;
    TGradient *m_figure = nullptr;
};

/// The contrast colour of a base colour: black on light colours (2 red + 5 green + blue at
/// least 1024), else white.
TColor SplashContrastColor(TColor base);

/// The live splash window, or none.
TSplashForm *SplashForm();
/// Fills the program's ShowSplash and HideSplash slots with the splash window's.
void InstallSplashServices();
