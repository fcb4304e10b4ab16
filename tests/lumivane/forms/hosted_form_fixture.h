#pragma once
// A record form over a demo node (the customers unless a test's constructor names another), in
// a shown host window that keeps the form messages it receives. Bind puts the form on the data,
// editing (the edit state first) or browsing.

#include "forms_fixture.h"

#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "platform/db/data_source.h"

#include <QVBoxLayout>

/// A window that keeps the form messages it receives.
class FormHostWindow : public QWidget {
public:
    std::vector<int> Commands;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Type(fmsgFormCommand)) {
            Commands.push_back(static_cast<TFormMessageEvent *>(event)->WParam);
            return true;
        }
        return QWidget::event(event);
    }
};

class HostedFormFixture : public DemoBusFixture {
protected:
    void SetUp() override
    {
        DemoBusFixture::SetUp();
        node = OpenNode(nodeName);
        ASSERT_NE(node, nullptr);
        source = std::make_unique<TDataSource>();
        source->SetDataSet(node->DataSet());
        host.resize(hostSize);
        form = new TDutyForm(&host);
        auto *layout = new QVBoxLayout(&host);
        layout->addWidget(form);
        form->SetDataBus(bus.get());
        host.show();
        host.activateWindow();
        QApplication::setActiveWindow(&host);
    }
    void TearDown() override
    {
        delete form;
        form = nullptr;
        if (node && node->InEditMode()) node->CancelEdits();
        source.reset();
        DemoBusFixture::TearDown();
    }

    /// Binds the form, editing (the edit state first) or browsing.
    void Bind(bool editing)
    {
        if (editing) node->StartEdit();
        form->SetViewOnly(!editing);
        form->SetDataSource(source.get());
        QCoreApplication::processEvents();
    }

    /// The one-line editor of the field, when it has one.
    TBaseDbEdit *Editor(const char *field) const
    {
        return form->findChild<TBaseDbEdit *>(QStringLiteral("Edit_") + QLatin1String(field));
    }
    TField *Field(const char *name) const
    {
        return node->DataSet()->FieldByName(QString::fromLatin1(name));
    }

    /// Set in a test's constructor.
    const char *nodeName = "Customers";
    QSize hostSize{600, 500};

    TDataNode *node = nullptr;
    std::unique_ptr<TDataSource> source;
    FormHostWindow host;
    TDutyForm *form = nullptr;
};
