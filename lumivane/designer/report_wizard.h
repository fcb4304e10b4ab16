#pragma once
// The report wizard, the task factory's handler for report tasks: settings, office application,
// data layout and the detail tables of a new report for a node. On OK it writes a template for
// the node's data and makes the final Excel or Word report, chained into the node's OnPrint.

#include "lumivane/controls/flat_menu.h"
#include "lumivane/foundation/kestromtyp.h"

#include <QString>

class QGroupBox;
class QLabel;
class QRadioButton;
class QTimer;
struct TFactoryData;

/// The report type page: Excel or Word (both are the built-in document engine here) and the
/// document the report goes into (a new one; an open one is never seen).
class TRTypeDlg : public TDlgForm {
    LV_CLASS(TRTypeDlg)

public:
    explicit TRTypeDlg(TComponent *owner);

    QLabel *X = nullptr;
    QLabel *W = nullptr;
    QRadioButton *xlt = nullptr;
    QRadioButton *dot = nullptr;
    QGroupBox *Pattern = nullptr;
    QRadioButton *NewDoc = nullptr;
    QRadioButton *CurrentDoc = nullptr;
    QTimer *Timer = nullptr;

    /// The file filter of the checked application: "Excel|*.xltx" or "Word|*.dotx".
    QString Filter() const { return m_filter; }
    bool ExcelChosen() const;
    bool WordChosen() const;
    bool NewDocChosen() const;
    /// The checked radio button is enabled.
    bool CanFinish() override;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void RadioClicked(QRadioButton *button);
    void UpdatePattern();

    QString m_filter;
};

/// The data layout page: a form, a table, or a form with detail tables.
class TRModelDlg : public TDlgForm {
    LV_CLASS(TRModelDlg)

public:
    explicit TRModelDlg(TComponent *owner);

    QLabel *Img1 = nullptr;
    QLabel *Img2 = nullptr;
    QLabel *Img3 = nullptr;
    QRadioButton *rb_Form = nullptr;
    QRadioButton *rb_MastDet = nullptr;
    QRadioButton *rb_Table = nullptr;

    /// "Form and Table" with its picture is offered (only for nodes with details).
    void SetMasterDetailShown(bool value);
    TReportDataModel DataModel() const;

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Changed();

    QWidget *m_topSpace = nullptr;
};

/// The task factory's handler for TReporter: true when the wizard ended with OK; the report
/// made is then data.Task.
bool ReportWizard(void *userData, TFactoryData &data);
