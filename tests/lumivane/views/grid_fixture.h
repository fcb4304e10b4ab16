#pragma once
// A bus with one data node over a SQLite table "parts" (id, name, qty), the program's folders
// in a temporary folder (the clipboard's buffer file lands there), and a record grid named
// "RecordGrid" bound to the node; GridEditingTest turns editing in place on.

#include "tests/lumivane/model/model_engine.h"

#include "lumivane/foundation/clipboard_copy.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation_gui/gui_exceptions.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/office/file_exports.h"
#include "lumivane/views/clip_man.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/engine_config.h"
#include "platform/engine/session.h"
#include "platform/gui/guarded.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

class GridTest : public ::testing::Test {
protected:
    static constexpr const char *const *kNames = kPartNames;
    static constexpr int kRows = 12;

    void SetUp() override
    {
        InstallGuiExceptionReport();
        env.ProgramName = QStringLiteral("Lumivane");
        env.ProgramFile = m_dir.filePath(QStringLiteral("opt/lumivane"));
        env.UserDataBase = m_dir.filePath(QStringLiteral("appdata"));
        env.DocumentsBase = m_dir.filePath(QStringLiteral("docs"));
        env.CommonDataBase = m_dir.filePath(QStringLiteral("common"));
        env.TempBase = m_dir.filePath(QStringLiteral("tmp"));
        env.CurrentUserName = [] { return QStringLiteral("alice"); };
        QDir().mkpath(env.TempBase);
        SetFolderEnvironment(env);
        // Rights are granted to the user at an interactive desktop.
        m_wasInteractive = IsInteractive;
        IsInteractive = true;

        RestartModelEngine();
        RegisterBusClasses();
        m_db = std::make_unique<TempDatabase>(Driver());
        if (&Driver() == &kSqliteCase)
            EngineConfig().AddAlias(QStringLiteral("GRIDDB"), QStringLiteral("SQLITE"),
                                    {QStringLiteral("PATH=") + m_db->Path()});
        else
            m_db->AddAlias(QStringLiteral("GRIDDB"));
        CreateParts(*m_db->Connect(), Driver(), kRows, QStringLiteral("VARCHAR(12)"));

        m_bus.reset(TDatabus::CreateNamed(nullptr));
        m_node = new TDataNode(m_bus.get());
        m_node->SetName(QStringLiteral("Parts"));
        m_node->NewGUID();
        m_node->SetMasterNode(m_bus->RootFolder());
        m_node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(m_node->DataSet());
        t->SetDatabaseName(QStringLiteral("GRIDDB"));
        t->SetTableName(QStringLiteral("parts"));
        m_node->Open();

        // The clipboard copies run on the program's worker; the fixture keeps them to wait for.
        ClipboardCopyService() = [this](const TClipboardCopyRequest &request) {
            m_copies << QPointer<TIterThread>(BeginClipboardCopy(request));
        };
        m_clipMan = std::make_unique<TZqClipMan>();
        m_clipMan->SetDataBus(m_bus.get());
        m_grid = std::make_unique<TMonoGrid>(nullptr);
        m_grid->setObjectName(QStringLiteral("RecordGrid"));
        m_grid->SetDataBus(m_bus.get());
        m_grid->SetClipMan(m_clipMan.get());
        m_grid->resize(360, 200);
        m_grid->SetDataSource(m_node->DataSource());
        m_grid->show();
        m_grid->setFocus();
        Settle();
    }

    void TearDown() override
    {
        WaitForCopies();
        ClipboardCopyService() = {};
        GuiExceptionHandler = nullptr;
        m_grid.reset();
        m_clipMan.reset();
        m_bus.reset();
        ShutdownEngine();
        RestoreFolderEnvironment();
        IsInteractive = m_wasInteractive;
    }

    /// Serves the main thread until every clipboard copy started has ended (a minute at most).
    bool WaitForCopies()
    {
        QDeadlineTimer deadline(60000);
        const auto running = [this] {
            for (const QPointer<TIterThread> &copy : m_copies)
                if (copy) return true;
            return false;
        };
        while (running()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QThread::msleep(1);
        }
        m_copies.clear();
        return true;
    }

    /// The database the parts table lives in.
    virtual const DriverCase &Driver() const { return kSqliteCase; }

    static void Settle()
    {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    TDataSet *DataSet() const { return m_node->DataSet(); }
    QString CurrentName() const
    {
        return DataSet()->FieldByName(QStringLiteral("name"))->AsString();
    }
    /// The colour painted at the middle of a cell's right part.
    QColor CellColor(int column, int row)
    {
        const QImage image = m_grid->viewport()->grab().toImage();
        const QRect r = m_grid->CellRect(column, row);
        return image.pixelColor(r.right() - 3, r.top() + 2);
    }
    /// The grid by its object name, as a window test finds it.
    TMonoGrid *FindGrid() const { return m_grid.get(); }
    /// The value stored in the SQLite file for the part ("<none>" without that part).
    QString Stored(int id, const char *column = "name") const
    {
        auto conn = m_db->Connect();
        auto st = conn->Prepare(QStringLiteral("SELECT %1 FROM parts WHERE id = %2")
                                    .arg(QLatin1String(column))
                                    .arg(id));
        st->Execute();
        QString value = st->Fetch() ? st->Value(0).toString() : QStringLiteral("<none>");
        st->Close();
        return value;
    }

    QTemporaryDir m_dir;
    TFolderEnvironment env;
    bool m_wasInteractive = false;
    std::unique_ptr<TempDatabase> m_db;
    std::unique_ptr<TDatabus> m_bus;
    TDataNode *m_node = nullptr;
    std::unique_ptr<TZqClipMan> m_clipMan;
    std::unique_ptr<TMonoGrid> m_grid;
    QList<QPointer<TIterThread>> m_copies;
};

/// The grid with editing in place turned on, focused, on the name column; keys go to the
/// widget that has the focus, as the keyboard sends them.
class GridEditingTest : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        TDBGridOptions options = m_grid->Options();
        options.Include(dgEditing);
        m_grid->SetOptions(options);
        ASSERT_TRUE(m_grid->Options().Contains(dgEditing));
        m_grid->activateWindow();
        m_grid->setFocus();
        Settle();
        GridSelectColumn(m_grid.get(), 1);
    }

    void Press(int key, const QString &text = QString(),
               Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QWidget *target = QApplication::focusWidget();
        if (!target) target = m_grid.get();
        QKeyEvent press(QEvent::KeyPress, key, mods, text);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods, text);
        QApplication::sendEvent(target, &release);
    }
    void Type(const QString &text)
    {
        for (QChar c : text) Press(0, QString(c));
    }
    TGridNavigator *Navigator() const { return m_grid->Setup()->Navigator(); }
};
