#pragma once
// Tasks around the user's own actions: TDragTask says what a drag between nodes does,
// TRunnable starts an outside program, TTaskMenu offers the tasks its roll links
// (or the tasks named in the rows of a node) for the user to choose one.

#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/tasks/task_roll.h"

#include <QString>
#include <QStringList>
#include <memory>

class TDataNode;
class TMyShell;
class TTaskCollection;

/// What a drag between two nodes does. Only dtmUDF runs the script; the bus's drag service
/// carries out the other methods itself when it finds the task as a node's OnDrag or OnDrop.
class TDragTask : public TProTask {
    LV_CLASS(TDragTask)

public:
    explicit TDragTask(TComponent *owner);

    TDragTaskMethod Method() const { return m_method; }
    void SetMethod(TDragTaskMethod value) { m_method = value; }
    /// Stores a non-empty text only; nobody hears of it.
    void SetTitle(const QString &value) override;

    /// The node whose rows are dragged and the node they are dropped on (the bus's drag
    /// service tells them); null outside a drag.
    TDataNode *SourceNode() const;
    TDataNode *TargetNode() const;
    /// The data node whose OnDrag (or, with drop, OnDrop) is this task, directly or as an item
    /// of a task menu there.
    TDataNode *OwnerNodeOf(bool drop) const;

protected:
    void Perform() override;

private:
    TDragTaskMethod m_method = dtmMove;
};

enum TParamCatRule : int { pcrParamAfter, pcrParamBefore };
LV_DECLARE_ENUM(TParamCatRule);

/// Starts an outside program: the file named by a field of the current row, else the URL.
class TRunnable : public TURLTask {
    LV_CLASS(TRunnable)

public:
    explicit TRunnable(TComponent *owner);
    ~TRunnable() override;

    QString Parameters() const { return m_parameters; }
    void SetParameters(const QString &value) { m_parameters = value; }
    QString Directory() const { return m_directory; }
    void SetDirectory(const QString &value) { m_directory = value; }
    /// The field that names the program and the field that adds a parameter, shown by their
    /// display labels and stored by field name.
    QString FileField() const { return FieldLabelOf(m_fileField); }
    void SetFileField(const QString &value) { m_fileField = FieldNameOf(value); }
    QString ParamField() const { return FieldLabelOf(m_paramField); }
    void SetParamField(const QString &value) { m_paramField = FieldNameOf(value); }
    TParamCatRule ParamCatRule() const { return m_paramCatRule; }
    void SetParamCatRule(TParamCatRule value) { m_paramCatRule = value; }
    bool WaitForProgram() const { return m_waitForProgram; }
    void SetWaitForProgram(bool value) { m_waitForProgram = value; }
    TProTask *OnActivate() const { return m_onActivate; }
    void SetOnActivate(TProTask *value);

    /// The program the run starts: the file field's text of the current row when that is not
    /// empty, else the URL, made absolute through the bus location; empty when neither names
    /// one.
    QString ProgramFile() const;
    /// The arguments the program gets: Parameters split as a shell splits words (quotes and
    /// backslashes, never expanded), and the parameter field's text as one argument after
    /// them (pcrParamAfter) or before them (pcrParamBefore). The field's text alone when
    /// Parameters is empty.
    QStringList ProgramArguments() const;
    /// Splits text into words by the rules of a POSIX shell: blanks separate, single quotes
    /// keep everything, double quotes keep all but a backslash before \ " $ `, a backslash
    /// outside quotes keeps the next character. Nothing is expanded. Throws on an open quote.
    static QStringList SplitShellWords(const QString &text);

    /// The shell object that started the last program (made on first use).
    TMyShell *Shell();
    QString GetIconFile() const override;
    void GetTasks(QList<IProTask *> &tasks) override;

protected:
    void Perform() override;
    void UnlinkTask(TComponent *task) override;
    void DefineProperties(TFiler *filer) override;

private:
    QString FieldLabelOf(const QString &name) const;
    QString FieldNameOf(const QString &text) const;
    QString FieldText(const QString &name) const;

    QString m_parameters, m_directory, m_fileField, m_paramField;
    TParamCatRule m_paramCatRule = pcrParamAfter;
    bool m_waitForProgram = false;
    TProTask *m_onActivate = nullptr;
    std::unique_ptr<TMyShell> m_shell;
};

/// Offers its items, or the tasks named in the rows of a node, as a menu.
class TTaskMenu : public TTaskRoll {
    LV_CLASS(TTaskMenu)

public:
    explicit TTaskMenu(TComponent *owner);
    ~TTaskMenu() override;

    TDataNode *ItemNode() const { return m_itemNode; }
    /// Outside loading ItemField is cleared.
    void SetItemNode(TDataNode *value);
    /// A string field of ItemNode, shown by its display label and stored by field name.
    QString ItemField() const;
    void SetItemField(const QString &value);

    /// The tasks the menu offers now: the record-made ones when ItemNode and ItemField give
    /// any, else Items; only those that can execute.
    QList<TProTask *> OfferedTasks();
    /// The index of the last choice (-1 when none).
    int LastChoice() const { return m_lastChoice; }
    /// The collection made from ItemNode's rows at the last run.
    TTaskCollection *RecordItems() const { return m_recordItems.get(); }

protected:
    void Perform() override;
    void Notification(TComponent *component, TOperation operation) override;
    void DefineProperties(TFiler *filer) override;

private:
    /// Fills the record-made collection from ItemNode's rows.
    void MakeRecordItems();

    TDataNode *m_itemNode = nullptr;
    QString m_itemField;
    std::unique_ptr<TTaskCollection> m_recordItems;
    int m_lastChoice = -1;
};

/// What a task event holds once task joins it: task itself when the event is empty (current is
/// null) or holds task already; current with task added when current is a task menu; else a
/// new task menu of current's bus holding current and task, titled uniquely from title (when
/// one is given).
TProTask *GatherTasks(TProTask *current, TProTask *task, const QString &title);

/// Registers the drag, program, task roll and task menu classes for streaming.
void RegisterRunTaskClasses();
