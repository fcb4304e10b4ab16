// Object members: string lists, parameters, data sets and fields (through a small in-memory
// table standing in for the data layer).

#include "script_test_util.h"

#include "lumivane/script/data_set_members.h"
#include "lumivane/script/param_members.h"
#include "lumivane/script/string_list_members.h"
#include "platform/rtl/strings.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

QString RunIn(TGlue &glue, const QString &text)
{
    return RunText(text, &glue);
}

// ---- an in-memory table for the data set members -------------------------------------------

class TMemoryTable;

class TMemoryField : public TScriptFieldBase
{
public:
    TMemoryField(TMemoryTable &table, int no, const QString &name) : m_table(table), m_no(no), m_name(name) {}
    const QString &FieldName() const { return m_name; }
    TScriptValue Value() const override;
    void SetValue(const TScriptValue &value) override;
    QString Text() const override { return Value().IsNull() ? QString() : Value().AsString(); }
    void SetText(const QString &text) override { SetValue(TScriptValue(text)); }
    QString DisplayText() const override { return QStringLiteral("<") + Text() + QStringLiteral(">"); }
    bool IsNull() const override { return Value().IsNull(); }
    void Clear() override { SetValue(TScriptValue::Null()); }
    bool IsBlob() const override { return false; }
    bool IsIndexField() const override { return m_no == 1; }
    bool Calculated() const override { return false; }
    bool CanModify() const override { return true; }
    int FieldNo() const override { return m_no; }
    int DataType() const override { return m_no == 1 ? 3 : 1; }
    TScriptDataSetBase *DataSet() const override;

private:
    TMemoryTable &m_table;
    int m_no;
    QString m_name;
};

class TMemoryTable : public TScriptDataSetBase
{
public:
    TMemoryTable()
    {
        m_fields.push_back(std::make_unique<TMemoryField>(*this, 1, QStringLiteral("Id")));
        m_fields.push_back(std::make_unique<TMemoryField>(*this, 2, QStringLiteral("Name")));
    }
    std::vector<std::vector<TScriptValue>> rows;
    int current = 0;
    int state = 0;
    bool bof = true, eof = false;
    std::vector<TScriptValue> buffer;

    void Open() override { state = 1; First(); }
    void Close() override { state = 0; }
    void Edit() override { Browse(); buffer = rows.at(static_cast<size_t>(current)); state = 2; }
    void Insert() override { Browse(); buffer = {TScriptValue::Null(), TScriptValue::Null()}; state = 3; }
    void Post() override
    {
        if (state == 2)
            rows[static_cast<size_t>(current)] = buffer;
        else if (state == 3) {
            rows.push_back(buffer);
            current = static_cast<int>(rows.size()) - 1;
        }
        state = 1;
    }
    void Cancel() override { state = 1; }
    void Delete() override { Browse(); rows.erase(rows.begin() + current); current = std::min<int>(current, static_cast<int>(rows.size()) - 1); }
    void Refresh() override {}
    void DeleteAllRecords() override { rows.clear(); current = 0; }
    int State() const override { return state; }
    bool Bof() const override { return bof; }
    bool Eof() const override { return eof; }
    bool IsEmpty() const override { return rows.empty(); }
    bool Modified() const override { return state >= 2; }
    int RecordCount() const override { return static_cast<int>(rows.size()); }
    void First() override { current = 0; bof = true; eof = rows.empty(); }
    void Last() override { current = std::max(0, static_cast<int>(rows.size()) - 1); eof = true; bof = rows.empty(); }
    void Next() override
    {
        bof = false;
        if (current + 1 < static_cast<int>(rows.size()))
            ++current;
        else
            eof = true;
    }
    void Prior() override
    {
        eof = false;
        if (current > 0)
            --current;
        else
            bof = true;
    }
    void DisableControls() override { ++disabled; }
    void EnableControls() override { --disabled; }
    bool Locate(const QString &keys, const TScriptValue &values, bool caseInsensitive, bool partial) override
    {
        lastLocate = QStringLiteral("%1|%2|%3|%4").arg(keys, values.DisplayText()).arg(caseInsensitive).arg(partial);
        const int column = keys.compare(QLatin1String("Id"), Qt::CaseInsensitive) == 0 ? 0 : 1;
        for (size_t i = 0; i < rows.size(); ++i) {
            const QString have = rows[i][static_cast<size_t>(column)].DisplayText();
            const QString want = values.DisplayText();
            const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
            if (partial ? have.startsWith(want, cs) : have.compare(want, cs) == 0) {
                current = static_cast<int>(i);
                return true;
            }
        }
        return false;
    }
    int FieldCount() const override { return static_cast<int>(m_fields.size()); }
    TScriptFieldBase *Field(int n) override
    {
        return n >= 0 && n < FieldCount() ? m_fields[static_cast<size_t>(n)].get() : nullptr;
    }
    TScriptFieldBase *FindField(const QString &name) override
    {
        for (auto &f : m_fields)
            if (f->FieldName().compare(name, Qt::CaseInsensitive) == 0)
                return f.get();
        return nullptr;
    }
    void Browse()
    {
        if (state == 0)
            throw EScriptError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    }
    int disabled = 0;
    QString lastLocate;

private:
    std::vector<std::unique_ptr<TMemoryField>> m_fields;
};

TScriptValue TMemoryField::Value() const
{
    const size_t column = static_cast<size_t>(m_no - 1);
    if (m_table.state >= 2)
        return m_table.buffer.at(column);
    if (m_table.rows.empty())
        return TScriptValue::Null();
    return m_table.rows.at(static_cast<size_t>(m_table.current)).at(column);
}

void TMemoryField::SetValue(const TScriptValue &value)
{
    if (m_table.state < 2)
        throw EScriptError(QStringLiteral("Dataset not in edit or insert mode"));
    m_table.buffer[static_cast<size_t>(m_no - 1)] = value;
}

TScriptDataSetBase *TMemoryField::DataSet() const
{
    return &m_table;
}

} // namespace

TEST(ScriptStrings, AddCountAndIndex)
{
    TGlue glue;
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.add('a'); strings.add('b'); strings.count")), QStringLiteral("2"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.add('c')")), QStringLiteral("3"));
    struct {
        const char *script;
        const char *outcome;
    } cases[] = {
        {"strings(1)", "b"},
        {"strings[2]", "c"},
        {"strings.first + strings.last", "ac"},
        {"strings.insert(0, 'k=v')", "4"},
        {"strings.names(0) + '/' + strings.values('k') + '/' + strings.valuefromindex(0)", "k/v/v"},
        {"strings.delete(0)", "3"},
        {"strings.text = 'a' + crlf + 'b' + crlf + 'c' + crlf", "True"},
        {"strings.addstrings(strings)", "6"},
        {"strings.clear", "True"},
        {"strings.makewordlist('a,b;;c', ',;')", "3"},
        {"strings(2)", "c"},
        {"strings.makezeropadblock('abcde', 2)", "3"},
        {"length(strings(2))", "2"},
        {"strings.nosuchmember", "<N/A>"},
        {"strings.classname", "TStringList"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunIn(glue, QString::fromUtf8(c.script)), QString::fromUtf8(c.outcome)) << c.script;
}

TEST(ScriptStrings, Assignments)
{
    TGlue glue;
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.text := 'x' + crlf + 'y'; strings.count")), QStringLiteral("2"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings(1) := 'z'; strings(1)")), QStringLiteral("z"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.values('colour') := 'red'; strings.values('colour')")), QStringLiteral("red"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.lines(7) := 'q'")), QStringLiteral("error: IntConst (1) List index out of bounds (7)"));
}

TEST(ScriptStrings, ForEachVisitsNonEmptyLines)
{
    MessageRecorder recorder;
    TGlue glue;
    glue.SetText(QStringLiteral("strings.text := 'a=1' + crlf + crlf + ' b = 2 ';\n"
                                "strings.foreach(showmessage(strings.Current + '|' + strings.varname + '|' + strings.varvalue))"));
    ASSERT_TRUE(glue.Run());
    EXPECT_EQ(glue.OutcomeText(), QStringLiteral("2"));
    EXPECT_EQ(recorder.Shown(), QStringList({QStringLiteral("info:a=1|a|1"), QStringLiteral("info: b = 2 |b|2")}));
}

TEST(ScriptStrings, ForEachStopsOnBreak)
{
    TGlue glue;
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.text := 'a' + crlf + 'stop' + crlf + 'c';"
                                       "strings.foreach(if(strings.Current = 'stop', break, 0))")),
              QStringLiteral("2"));
}

TEST(ScriptStrings, Files)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lines.txt"));
    TGlue glue;
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.add('one'); strings.add('two'); strings.savetofile('%1')").arg(file)), file);
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.clear; strings.loadfromfile('%1')").arg(file)), QStringLiteral("2"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings(1)")), QStringLiteral("two"));
}

TEST(ScriptStrings, ServicesOfOtherPartsReportWhenMissing)
{
    TGlue glue;
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.print")), QStringLiteral("False"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.add('x'); strings.print")),
              QStringLiteral("error: strings (1) Printing is not available"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.download('http://localhost/', false)")),
              QStringLiteral("error: BoolConst (1) Downloading is not available"));
    int printed = 0;
    ScriptEnvironment().PrintTextLines = [&printed](TStrings &lines, const QString &, const QString &, const QString &font,
                                                    int size, int, int) { printed = lines.Count() * 100 + size + (font == QLatin1String("Mono")); };
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.print('a', 'b', 'Mono', 9)")), QStringLiteral("True"));
    ScriptEnvironment().PrintTextLines = nullptr;
    EXPECT_EQ(printed, 110);
}

TEST(ScriptStrings, WrongClassArgumentIsAnError)
{
    TGlue glue;
    EXPECT_EQ(RunIn(glue, QStringLiteral("strings.addstrings(params)")),
              QStringLiteral("error: params (1) TTaskParams is not a string list"));
}

TEST(ScriptParams, IncDecCatAndValues)
{
    TGlue glue;
    glue.Params().GetOrAddParam(0).SetName(QStringLiteral("n"));
    glue.Params().GetOrAddParam(0).SetValue(TScriptValue(5));
    glue.Params().GetOrAddParam(1).SetName(QStringLiteral("s"));
    struct {
        const char *script;
        const char *outcome;
    } cases[] = {
        {"params.parambyname('n').inc", "6"},
        {"params.parambyname('n').inc(5)", "11"},
        {"params.parambyname('N').dec", "10"},
        {"params(0).asinteger * 2", "20"},
        {"params.values('n')", "10"},
        {"params.count", "2"},
        {"params(1).isnull", "True"},
        {"params(1).bound", "False"},
        {"params(1).cat('b')", "b"},
        {"params(1).catbefore('a')", "ab"},
        {"params(1).bound", "True"},
        {"params(1).setvalue('2.5')", "2.5"},
        {"params(1).asfloat * 2", "5"},
        {"params(1).clear", "True"},
        {"params.findparam('nope')", "0"},
        {"params.parambyname('nope')", "error: Literal (1) Parameter 'nope' not found"},
        {"params(5)", "error: IntConst (1) List index out of bounds (5)"},
        {"params.setvalues(params)", "2"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunIn(glue, QString::fromUtf8(c.script)), QString::fromUtf8(c.outcome)) << c.script;
}

TEST(ScriptParams, Assignments)
{
    TGlue glue;
    glue.Params().GetOrAddParam(0).SetName(QStringLiteral("when"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("params(0).asinteger := '12'; params(0).asstring + 'x'")), QStringLiteral("12x"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("params.values('when') := 45292; params(0).asdate = 45292")), QStringLiteral("True"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("params(0).bound := false; params(0).bound")), QStringLiteral("False"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("params.values('nope') := 1")),
              QStringLiteral("error: Literal (1) Parameter 'nope' not found"));
}

TEST(ScriptParams, CryptoTextReadsBackInAnotherContext)
{
    // The cipher key is the parameter's position, not the address of an object: a stored text
    // must read back after the program has been restarted.
    QString stored;
    {
        TGlue writer;
        writer.Params().GetOrAddParam(1);
        ASSERT_EQ(RunIn(writer, QStringLiteral("params(1).cryptotext := 'pin 1234'; params(1).cryptotext")),
                  QStringLiteral("pin 1234"));
        stored = writer.Params().Item(1)->Value().AsString();
    }
    EXPECT_NE(stored, QStringLiteral("pin 1234"));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(stored).hasMatch()) << stored.toStdString();
    TGlue reader;
    reader.SetParams({TScriptValue(), TScriptValue(stored)});
    EXPECT_EQ(RunIn(reader, QStringLiteral("params(1).cryptotext")), QStringLiteral("pin 1234"));
}

TEST(ScriptParams, StaleParameterHandle)
{
    TGlue glue;
    EXPECT_TRUE(RunIn(glue, QStringLiteral("p := params.add; params.clear; p.asstring"))
                    .startsWith(QStringLiteral("error: p (1) Invalid object reference ")));
}

TEST(ScriptDataSets, NavigationAndVerbs)
{
    TMemoryTable table;
    table.rows = {{TScriptValue(1), TScriptValue(QStringLiteral("Ann"))},
                  {TScriptValue(2), TScriptValue(QStringLiteral("Bob"))}};
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("query"), &table);
    struct {
        const char *script;
        const char *outcome;
    } cases[] = {
        {"query.first", "False"}, // at the beginning already: no move was possible
        {"query.open", "True"},
        {"query.state", "1"},
        {"query.recordcount", "2"},
        {"query.fieldcount", "2"},
        {"query.fields(1).asstring", "Ann"},
        {"query.next", "True"},
        {"query.fieldbyname('name').value", "Bob"},
        {"query.next", "True"},
        {"query.eof", "True"},
        {"query.next", "False"},
        {"query.prior", "True"},
        {"query.first", "True"},
        {"query.Name.text", "Ann"},
        {"query.Name.displaytext", "<Ann>"},
        {"query.findfield('none')", "0"},
        {"query.fieldbyname('none')", "error: Literal (1) Field 'none' not found"},
        {"query.fields(9)", "error: IntConst (1) List index out of bounds (9)"},
        {"query.edit", "True"},
        {"query.Name.asstring := 'Ann-Marie'; query.post", "True"},
        {"query.Name.value", "Ann-Marie"},
        {"query.insert", "True"},
        {"query.Id.asinteger := 3; query.Name.text := 'Cy'; query.post", "True"},
        {"query.recordcount", "3"},
        {"query.locate('name', ['cy'], [loCaseInsensitive])", "True"},
        {"query.Id.asinteger", "3"},
        {"query.locate('name', ['B'], [loPartialKey])", "True"},
        {"query.locate('name', ['zz'], null)", "False"},
        {"query.Id.isindex and query.Id.isnotnull", "True"},
        {"query.Id.datatype", "3"},
        {"query.Id.DataSet.recordcount", "3"},
        {"query.disablecontrols", "True"},
        {"query.borrow", "False"},
        {"query.selectall", "False"},
        {"query.delete", "True"},
        {"query.clear", "True"},
        {"query.isempty", "True"},
        {"query.close", "True"},
        {"query.edit", "error: query (1) Cannot perform this operation on a closed dataset"},
        {"query.starttransaction", "error: query (1) TDataSet has no transactions"},
        {"query.unknownmember", "<N/A>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(RunIn(glue, QString::fromUtf8(c.script)), QString::fromUtf8(c.outcome)) << c.script;
    EXPECT_EQ(table.disabled, 1);
}

TEST(ScriptDataSets, FieldNamesResolveInTheContextDataSet)
{
    TMemoryTable table;
    table.rows = {{TScriptValue(7), TScriptValue(QStringLiteral("Eve"))}};
    table.Open();
    TGlue glue;
    glue.SetDataSet(&table);
    EXPECT_EQ(RunIn(glue, QStringLiteral("Name.asstring + '/' + Id.asstring")), QStringLiteral("Eve/7"));
}

TEST(ScriptDataSets, FieldIncAddsToAVariable)
{
    TMemoryTable table;
    table.rows = {{TScriptValue(7), TScriptValue(QStringLiteral("x"))}};
    table.Open();
    TGlue glue;
    glue.SetDataSet(&table);
    EXPECT_EQ(RunIn(glue, QStringLiteral("total := 10; Id.inc(total); Id.inc(total); total")), QStringLiteral("24"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("total := 10; Id.dec(total)")), QStringLiteral("3"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("Id.inc(5)")), QStringLiteral("error: Id (1) Variable expected in inc"));
}

TEST(ScriptDataSets, AFreedDataSetIsNotTouched)
{
    TGlue glue;
    {
        TMemoryTable table;
        glue.AddNamedObject(QStringLiteral("people"), &table);
        glue.SetDataSet(&table);
    }
    EXPECT_EQ(RunIn(glue, QStringLiteral("people")), QStringLiteral("0"));
    EXPECT_EQ(RunIn(glue, QStringLiteral("Name")), QStringLiteral("0"));
}
