#pragma once
// TImgDlg: the picture dialog of record forms and picture properties. It edits one picture:
// opens it from a file (keeping the file's format), saves it, erases it, scans it and chooses
// the scanner, and cuts, copies and pastes it through the clipboard. The caller copies the
// picture in, runs the dialog and takes the picture back on OK.

#include "lumivane/foundation/dialog_services.h"
#include "platform/graphics/bitmaps.h"

#include <QDialog>
#include <functional>
#include <memory>

class QAction;
class TWScanner;
class QPushButton;
class QWidget;

class TImgDlg : public QDialog, public IPictureDialog {
public:
    explicit TImgDlg(QWidget *parent = nullptr);
    ~TImgDlg() override;

    void SetBitmapMode() override;
    void SetIconMode() override;
    void SetPicture(TGraphic *graphic) override;
    TPicture *Picture() override { return &m_picture; }
    int ShowModal() override;

    /// The filter of the file chooser ("Bitmaps (*.bmp)" in bitmap mode...).
    QString OpenFilter() const { return m_openFilter; }
    /// Reads a picture file into the dialog (what Open does after the file chooser). A file
    /// that cannot be read throws and leaves the picture as it was.
    void LoadFromFile(const QString &fileName);
    void SaveToFile(const QString &fileName);
    void ClearPicture();
    void CutPicture();
    void CopyPicture();
    void PastePicture();
    /// Takes a scanned image as a bitmap.
    void TakeScan(const QImage &image);

    /// Replaces the file choosers (tests); an empty answer cancels.
    static std::function<QString(QWidget *dialog, bool save, const QString &filter)> FilePicker;
    /// The scanner (made on the first scan or source choice).
    TWScanner *Scanner();
    /// Starts a scan (with the scanner's settings dialog when showUI); the picture arrives
    /// later, as a bitmap.
    void Scan(bool showUI);
    /// Lets the user choose the scanner.
    void ChooseScanner();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void PictureChanged();
    void Open();
    void Save();
    QString PickFile(bool save, const QString &filter);

    TPicture m_picture;
    TBitmap m_scanned;
    std::unique_ptr<TWScanner> m_scanner;
    QString m_openFilter;
    QWidget *m_paintBox;
    QPushButton *m_doIt;
    QPushButton *m_cancel;
    QPushButton *m_load;
    QPushButton *m_save;
    QPushButton *m_clear;
    QPushButton *m_scan;
    QPushButton *m_selDS;
    QAction *m_cut;
    QAction *m_copy;
    QAction *m_paste;
};

/// Fills the record forms' picture dialog slot.
void InstallPictureDialog();
