// The look settings of buses and nodes: each class writes only what differs from its defaults
// and reads back equal in the binary and the text form; placements of windows relative to the
// screen; the setters that tell the bus's clients; the named grid list.

#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/sounds.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/foundation/environment.h"
#include "platform/classes/filer.h"
#include "platform/classes/text_form.h"
#include "platform/rtl/streams.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A component publishing one settings object as "S", so that it streams as nested properties.
class TStyleHost : public TComponent {
    LV_CLASS(TStyleHost)

public:
    explicit TStyleHost(TComponent *owner) : TComponent(owner) {}
    TPersistent *S() const { return m_settings.get(); }
    // Copies into the object already held and does not take over the pointer, so the caller keeps
    // ownership. If either side is null nothing happens.
    void SetS(TPersistent *value)
    {
        if (m_settings && value) m_settings->Assign(value);
    }
    // Public so that a test can put in the object to be streamed. The host owns it; left null, the
    // host writes no settings, which is the baseline for comparison.
    std::unique_ptr<TPersistent> m_settings;
};

LV_PUBLISHED(TStyleHost, TComponent)
{
    c.Prop("S", &Self::S, &Self::SetS);
}

// Takes ownership of the object passed in. The host has the same name each time, so two results
// differ only by what the settings wrote, and nullptr gives the bytes of a host without any.
QByteArray HostBytes(TPersistent *settings)
{
    TStyleHost host(nullptr);
    host.SetName(QStringLiteral("Host"));
    host.m_settings.reset(settings);
    return ComponentToBytes(&host);
}

// Reads bytes into a host holding a fresh settings object.
void ReadInto(TStyleHost &host, const QByteArray &bytes)
{
    TMemoryStream stream;
    stream.WriteBuffer(bytes.constData(), bytes.size());
    // Writing leaves the position at the end of the stream; reading has to start from the front.
    stream.SetPosition(0);
    ReadComponentFromStream(&stream, &host);
}

// One row of the streaming test: how to make a settings object, and one property to change in it.
struct StyleCase {
    const char *Name;
    // A factory and not an object, because the test needs several independent instances, each with
    // untouched defaults and each owned by its host.
    std::function<TPersistent *()> Make;
    // Dots lead into nested objects, as in Sound.OnShow.URL.
    const char *Path;     // a property path inside the settings object
    const char *Value;    // a value other than the default, as text
    bool Assigned = true; // Assign copies the property
};

// The caller owns the object that the returned function makes.
template <class T>
std::function<TPersistent *()> Maker()
{
    return [] { return new T(); };
}

class StyleStreaming : public ::testing::TestWithParam<StyleCase> {
protected:
    void SetUp() override
    {
        // The classes are registered before a test streams anything, the test's own host class
        // included.
        RegisterBusClasses();
        RegisterClass<TStyleHost>();
    }
};

// Writes one changed property and follows it through the binary form, the text form and Assign.
// Each target starts as a fresh object, so a value found in it can only have come from the source.
TEST_P(StyleStreaming, DefaultsWriteNothingAndAChangeRoundTripsInBothForms)
{
    const StyleCase &c = GetParam();
    const QString path = QString::fromLatin1(c.Path);
    const QString value = QString::fromLatin1(c.Value);
    EXPECT_EQ(HostBytes(c.Make()), HostBytes(nullptr)) << "a fresh object writes nothing";

    TStyleHost source(nullptr);
    source.SetName(QStringLiteral("Host"));
    source.m_settings.reset(c.Make());
    // If the value equalled the default, the round trip would succeed without anything being
    // written.
    ASSERT_NE(GetPropValueText(source.S(), path), value) << "the case must change something";
    SetPropValueText(source.S(), path, value);
    const QByteArray bytes = ComponentToBytes(&source);
    // The change has to show in the bytes, otherwise the readers below would be tested on an empty
    // form.
    ASSERT_NE(bytes, HostBytes(c.Make()));

    TStyleHost binary(nullptr);
    binary.m_settings.reset(c.Make());
    ReadInto(binary, bytes);
    EXPECT_EQ(GetPropValueText(binary.S(), path), value);

    const QString text = BinaryToText(bytes);
    // Only the last part of the path is searched for: Sound.OnShow.URL looks for URL.
    EXPECT_TRUE(text.contains(path.section(QLatin1Char('.'), -1))) << qPrintable(text);
    TStyleHost fromText(nullptr);
    fromText.m_settings.reset(c.Make());
    ReadInto(fromText, TextToBinary(text));
    EXPECT_EQ(GetPropValueText(fromText.S(), path), value);
    // Comparing whole streams also catches a property that was changed by accident, which reading
    // back the one value would miss.
    EXPECT_EQ(ComponentToBytes(&fromText), bytes) << "nothing else was written or read";

    std::unique_ptr<TPersistent> copy(c.Make());
    copy->Assign(source.S());
    if (c.Assigned) {
        EXPECT_EQ(GetPropValueText(copy.get(), path), value);
    } else {
        // For the properties marked false, the copy must keep its own value.
        EXPECT_NE(GetPropValueText(copy.get(), path), value) << "Assign leaves it";
    }
}

// A class appears more than once where its nested objects or further properties need a case of
// their own. Set values are written as names joined by commas. The first member becomes part of
// the test's name, so it has to be unique and made of letters and digits. The trailing false marks
// a property that Assign does not copy.
INSTANTIATE_TEST_SUITE_P(
    EveryClass, StyleStreaming,
    ::testing::Values(
        StyleCase{"Indentation", Maker<TIndentation>(), "Left", "7"},
        StyleCase{"Banner", Maker<TBanner>(), "Height", "64"},
        StyleCase{"TunerStyle", Maker<TTunerStyle>(), "Balance2", "40"},
        StyleCase{"DesinerRule", Maker<TDesinerRule>(), "Options", "dopOpenHere,dopNoActivate"},
        StyleCase{"Constraints", Maker<TZQConstraints>(), "MinWidth", "320"},
        StyleCase{"CyclicDialog", Maker<TCyclicDialog>(), "Repetition", "drpOneShot"},
        StyleCase{"CyclicDialogSound", Maker<TCyclicDialog>(), "Sound.OnShow.URL", "ding.wav"},
        StyleCase{"EditDialogPanels", Maker<TEditDialogInfo>(), "Panels", "edpBottomBar"},
        StyleCase{"EditDialogButtons", Maker<TEditDialogInfo>(), "Buttons", "edbUndo,edbTest"},
        StyleCase{"EditDialogIndents", Maker<TEditDialogInfo>(), "Indents.Top", "12"},
        StyleCase{"WizardDialog", Maker<TWizardDialog>(), "Banner.Visible", "True"},
        StyleCase{"AuxDialog", Maker<TAuxDialog>(), "SkipCheckPage", "False"},
        StyleCase{"GroupDialog", Maker<TGroupDialog>(), "Repetition", "drpAuto"},
        StyleCase{"DesignerStyle", Maker<TDesignerStyle>(), "TunerBalance", "6500"},
        StyleCase{"DesignerTuner", Maker<TDesignerStyle>(), "TunerStyle.Balance1", "30"},
        StyleCase{"WindowInfo", Maker<TWindowInfo>(), "Position", "fpMaximized"},
        StyleCase{"WindowConstraints", Maker<TWindowInfo>(), "Constraints.MaxHeight", "900"},
        StyleCase{"TreeInfo", Maker<TTreeInfo>(), "Fetch", "fchRecord"},
        StyleCase{"TreeColour", Maker<TTreeInfo>(), "RowColor", "255"},
        StyleCase{"NodeHeadBar", Maker<TNodeHeadBar>(), "DisplayFormat", "%Name"},
        StyleCase{"Locator", Maker<TLocatorSetup>(), "Effects", "sefJumpOut"},
        StyleCase{"LocatorDelay", Maker<TLocatorSetup>(), "SearchDelay", "500"},
        StyleCase{"NodeStyleTree", Maker<TNodeStyle>(), "Tree.UseColor", "True"},
        StyleCase{"NodeStyleDialog", Maker<TNodeStyle>(), "InfoDialog.Caption", "View"},
        StyleCase{"NodeStyleGroup", Maker<TNodeStyle>(), "GroupDialog.Repetition", "drpOneShot"},
        StyleCase{"NodeStyleOptions", Maker<TNodeStyle>(), "Options", "nsoSilent"},
        StyleCase{"NodeStyleChildField", Maker<TNodeStyle>(), "ChildField.Column.ReadOnly", "True"},
        StyleCase{"RefreshRuleThis", Maker<TRefreshRule>(), "This", "rtByTimer,rtOnEnter"},
        StyleCase{"RefreshRuleMode", Maker<TRefreshRule>(), "Mode", "rrmBrute"},
        StyleCase{"RefreshRuleIntelligence", Maker<TRefreshRule>(), "Intelligence", "intLow"},
        StyleCase{"SoundHint", Maker<TSoundHint>(), "Loop", "True"},
        StyleCase{"FormSound", Maker<TFormSound>(), "OnActivate.Async", "False"},
        StyleCase{"About", Maker<TAbout>(), "Version", "2.4.1"},
        StyleCase{"BusyStyle", Maker<TBusyStyle>(), "Color2", "0"},
        StyleCase{"ToolMenu", Maker<TToolMenuSetup>(), "Caption", "Tools"},
        StyleCase{"MainMenu", Maker<TMainMenuSetup>(), "Items", "mmiFile,mmiHelp"},
        StyleCase{"ToolBar", Maker<TToolBarSetup>(), "Items.Delete.Visible", "False"},
        StyleCase{"TaskSetup", Maker<TTaskSetup>(), "Visible", "True"},
        StyleCase{"WorkStyleSave", Maker<TWorkStyle>(), "SaveQuery", "True"},
        StyleCase{"WorkStyleDesigner", Maker<TWorkStyle>(), "PropDlg.TreeBalance", "4000"},
        StyleCase{"WorkStyleWindow", Maker<TWorkStyle>(), "Window.Position", "fpMinimized"},
        StyleCase{"WorkStyleOptions", Maker<TWorkStyle>(), "Options", "bsoInfoKiosk"},
        StyleCase{"FieldStyle", Maker<TFieldStyle>(), "Column.ReadOnly", "True"},
        StyleCase{"FieldStyleWindow", Maker<TFieldStyle>(), "EWindow.HideTitle", "True"},
        StyleCase{"InputFilter", Maker<TInputFilter>(), "Chars", "0123456789"},
        StyleCase{"FieldEditorParam", Maker<TFieldEditor>(), "DefaultParam", "prmGUID"},
        StyleCase{"FieldEditorTyping", Maker<TFieldEditor>(), "SpaceTyping", "sptTrimLeft", false},
        StyleCase{"FieldEditorCase", Maker<TFieldEditor>(), "CharCase", "ccUpperCase", false},
        StyleCase{"FieldEditorComplete", Maker<TFieldEditor>(), "AutoComplete", "False", false},
        StyleCase{"FieldEditorKind", Maker<TFieldEditor>(), "Kind", "fekSimple"},
        StyleCase{"FieldEditorSuffix", Maker<TFieldEditor>(), "SuffixOnEdit", "False"},
        StyleCase{"FieldEditorLength", Maker<TFieldEditor>(), "MaxLength", "40"},
        StyleCase{"FieldEditorFilter", Maker<TFieldEditor>(), "Filter.StopList", "True", false},
        StyleCase{"NodeData", Maker<TNodeData>(), "DeleteMode", "ddmUnlink"},
        StyleCase{"NodeDataShow", Maker<TNodeData>(), "EditShow", "esReqOnly,esReadOnly"},
        StyleCase{"NodeDataCache", Maker<TNodeData>(), "UpdateCache.Size", "3"},
        StyleCase{"CalendarStyle", Maker<TCalendarStyle>(), "WeekNumbers", "True"}),
    [](const ::testing::TestParamInfo<StyleCase> &info) { return std::string(info.param.Name); });

// The defaults the classes start from.
TEST(StyleDefaults, AsDeclared)
{
    RegisterBusClasses();
    TTaskSetup taskBar;
    EXPECT_EQ(taskBar.Index(), 3);
    EXPECT_FALSE(taskBar.Visible());
    EXPECT_TRUE(taskBar.Break());
    TEditDialogInfo edit;
    // 127 is the seven lowest bits, so the first seven buttons are on.
    EXPECT_EQ(edit.Buttons().Bits(), 127u);
    EXPECT_EQ(edit.Panels(), (TEditDlgPanels{edpToolBar, edpStatus}));
    EXPECT_TRUE(TAuxDialog().SkipCheckPage());
    EXPECT_FALSE(TWizardDialog().SkipCheckPage());
    EXPECT_EQ(TGroupDialog().Repetition(), drpInfinite);
    // 54 is 32 + 16 + 4 + 2, so the default consists of four reasons to refresh.
    EXPECT_EQ(TRefreshRule().This().Bits(), 54u);
    TDesignerStyle designer;
    EXPECT_EQ(designer.TreeBalance(), 5000);
    EXPECT_EQ(designer.TunerBalance(), 7000);
    // This is the value that a dialog also leaves out when it is written, as the stream test below
    // checks.
    EXPECT_EQ(designer.Balance(), 3000);
    TNodeStyle style;
    EXPECT_EQ(style.Tree()->RowColor(), clWhite);
    EXPECT_EQ(style.Locator()->SearchDelay(), 350);
    EXPECT_EQ(style.Locator()->Automation(), saAutoComplete);
    // The cast confirms that the style makes the dialog as this class, which differs from others
    // in its default repetition.
    EXPECT_TRUE(dynamic_cast<TGroupDialog *>(style.GroupDialog()));
}

// ---- Placement ---------------------------------------------------------------------------------

struct PlacementCase {
    QRect Form;
    QSize Screen;
    bool Stored;
    // Left, top, width and height in thousandths of the screen. Compared only in the cases where
    // Stored is true.
    TRelativeRect Relative;
};

TEST(Placement, RelativeToTheScreen)
{
    // Each pixel value is multiplied by 1000 and divided by the screen's extent: 128 of 1280 gives
    // 100, and 102 of 1024 gives 99.6, rounded to 100. A negative left or top, or a screen without
    // width, is refused. In the last case 5 gives 2.5 and so 2, while 7 gives 3.5 and so 4.
    const std::vector<PlacementCase> cases = {
        {{128, 102, 640, 512}, {1280, 1024}, true, {100, 100, 500, 500}},
        {{0, 0, 1280, 1024}, {1280, 1024}, true, {0, 0, 1000, 1000}},
        {{-5, 10, 300, 200}, {1280, 1024}, false, {}},
        {{5, -1, 300, 200}, {1280, 1024}, false, {}},
        {{10, 10, 300, 200}, {0, 1024}, false, {}},
        // 1 * 1000 / 2000 is a half: it goes to the even neighbour 0; 3 gives 1.5 and so 2.
        {{1, 3, 5, 7}, {2000, 2000}, true, {0, 2, 2, 4}},
    };
    for (const PlacementCase &c : cases) {
        // No accepted case expects -1, so a success that leaves the rectangle unfilled is noticed.
        TRelativeRect rect{-1, -1, -1, -1};
        EXPECT_EQ(FormToRelativeRect(c.Form, c.Screen, rect), c.Stored);
        if (c.Stored) {
            EXPECT_EQ(rect, c.Relative);
        }
    }
    // The way back uses the screen of the moment: 100 thousandths of 1920 are 192 pixels, and 500
    // of 1080 are 540.
    EXPECT_EQ(ApplyRelativeRect({100, 100, 500, 500}, {1920, 1080}), QRect(192, 108, 960, 540));
}

// A form on a screen of 1280 by 1024, on which the bounds used below come out as round
// thousandths.
TFormPlacement Form(QRect bounds, TFormPosition state = fpNormal)
{
    TFormPlacement form;
    form.FormName = QStringLiteral("TSomeForm");
    form.Bounds = bounds;
    form.Screen = QSize(1280, 1024);
    form.State = state;
    return form;
}

// Begins with the forms that must be refused, using one object throughout, so a single wrong
// acceptance would show at the next check for emptiness.
TEST(Placement, DialogStoresOnlyNormalPlacedLiveForms)
{
    RegisterBusClasses();
    TDialogInfo info;
    EXPECT_TRUE(info.IsPlacementEmpty());
    info.SaveFrom(Form({-5, 0, 640, 512}));
    EXPECT_TRUE(info.IsPlacementEmpty());
    info.SaveFrom(Form({128, 102, 640, 512}, fpMaximized));
    EXPECT_TRUE(info.IsPlacementEmpty());
    TFormPlacement gone = Form({128, 102, 640, 512});
    // The bounds and state are the acceptable ones; being no longer live is the only reason to
    // refuse this form.
    gone.Live = false;
    info.SaveFrom(gone);
    EXPECT_TRUE(info.IsPlacementEmpty());

    info.SaveFrom(Form({128, 102, 640, 512}));
    EXPECT_EQ(info.Rect(), (TRelativeRect{100, 100, 500, 500}));
    // A larger screen than the one the placement was taken on: the dialog keeps its share of the
    // screen, not its size in pixels.
    TFormPlacement wide = Form({0, 0, 10, 10});
    wide.Screen = QSize(1920, 1080);
    ASSERT_TRUE(info.ApplyTo(wide));
    EXPECT_EQ(wide.Bounds, QRect(192, 108, 960, 540));

    TDialogInfo unplaced;
    TFormPlacement untouched = Form({1, 2, 3, 4});
    // With nothing stored, ApplyTo reports false and leaves the bounds as they were, so the caller
    // can place the form itself.
    EXPECT_FALSE(unplaced.ApplyTo(untouched));
    EXPECT_EQ(untouched.Bounds, QRect(1, 2, 3, 4));
}

TEST(Placement, WindowOfAMaximisedFormKeepsOnlyItsState)
{
    RegisterBusClasses();
    TWindowInfo window;
    window.SaveFrom(Form({128, 102, 640, 512}, fpMaximized));
    EXPECT_EQ(window.Position(), fpMaximized);
    EXPECT_TRUE(window.IsPlacementEmpty());
    TFormPlacement shown = Form({5, 5, 50, 50});
    // True although no rectangle is stored, because the state was applied. The bounds stay, which
    // gives the form a size to return to.
    EXPECT_TRUE(window.ApplyTo(shown));
    EXPECT_EQ(shown.State, fpMaximized);
    EXPECT_EQ(shown.Bounds, QRect(5, 5, 50, 50));

    // The state is still fpNormal here. That the form has no border and fills the screen is what
    // makes it count as full screen.
    TFormPlacement borderless = Form({0, 0, 1280, 1024});
    borderless.Borderless = true;
    window.SaveFrom(borderless);
    EXPECT_EQ(window.Position(), fpFullScreen);
    EXPECT_TRUE(window.IsPlacementEmpty());

    // The same object held two special states before; a normal form must replace the position and
    // store a rectangle again.
    window.SaveFrom(Form({128, 102, 640, 512}));
    EXPECT_EQ(window.Position(), fpNormal);
    EXPECT_EQ(window.Rect(), (TRelativeRect{100, 100, 500, 500}));
}

TEST(Placement, RectAndBalanceStreamOnlyWhenSet)
{
    RegisterBusClasses();
    RegisterClass<TStyleHost>();
    EXPECT_EQ(HostBytes(new TDialogInfo()), HostBytes(nullptr));
    auto *info = new TDialogInfo();
    info->SetBalance(3000);
    // Even when it is set explicitly, the default balance leaves the bytes equal to those of a
    // host without settings. HostBytes takes over the object, so info must not be used after this.
    EXPECT_EQ(HostBytes(info), HostBytes(nullptr)) << "Balance 3000 is not written";

    TStyleHost source(nullptr);
    source.SetName(QStringLiteral("Host"));
    source.m_settings.reset(new TDialogInfo());
    // The host keeps ownership; this is only a typed view of the object it holds.
    auto *placed = static_cast<TDialogInfo *>(source.S());
    placed->SaveFrom(Form({128, 102, 640, 512}));
    placed->SetBalance(2500);
    const QByteArray bytes = ComponentToBytes(&source);
    const QString text = BinaryToText(bytes);
    EXPECT_TRUE(text.contains(QStringLiteral("S.Rect"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("S.Balance = 2500"))) << qPrintable(text);
    // Four little-endian 32-bit values: 100 is 0x64, 500 is 0x1F4.
    EXPECT_TRUE(text.contains(QStringLiteral("S.Rect = {6400000064000000F4010000F4010000}")))
        << qPrintable(text);

    // The first form is what the writer gave, the second has gone through text and back. Both must
    // restore the rectangle and the balance.
    for (const QByteArray &form : {bytes, TextToBinary(text)}) {
        TStyleHost target(nullptr);
        target.m_settings.reset(new TDialogInfo());
        ReadInto(target, form);
        auto *read = static_cast<TDialogInfo *>(target.S());
        EXPECT_EQ(read->Rect(), (TRelativeRect{100, 100, 500, 500}));
        EXPECT_EQ(read->Balance(), 2500);
    }
}

// ---- The bus --------------------------------------------------------------------------------------

class BusStyleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterBusClasses();
        // The flag is not part of the bus object, so it is put into a known state for each test.
        SetClosingFlag(false);
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        m_client = std::make_unique<TBusClient>(
            m_bus.get(), [this](TDatabus *, int code, TObject *) { m_codes.push_back(code); });
    }
    void TearDown() override
    {
        // The client was made with a pointer to the bus and therefore goes first.
        m_client.reset();
        m_bus.reset();
        // The hook is global, and a test sets it to a function that refers to its own local
        // vector. It must not remain after that test.
        ShowShellHook = nullptr;
    }
    int Count(int code) const { return int(std::count(m_codes.begin(), m_codes.end(), code)); }

    std::unique_ptr<TDatabus> m_bus;
    std::unique_ptr<TBusClient> m_client;
    std::vector<int> m_codes;
};

TEST_F(BusStyleTest, AMovedWindowIsNoChangeOfTheBus)
{
    QTemporaryDir dir;
    // Stores the state against which ContentChanged compares from here on.
    m_bus->StoreHash();
    TDialogInfo *tuner = m_bus->Style()->TunerInfo();
    tuner->SaveFrom(Form({128, 102, 640, 512}));
    tuner->SetBalance(1234);
    EXPECT_FALSE(m_bus->ContentChanged());
    // 256 of 1280 and 205 of 1024 both give 200 thousandths, and 320 by 256 gives 250 by 250.
    // These are the numbers expected after loading.
    tuner->SaveFrom(Form({256, 205, 320, 256}));
    m_bus->Style()->PropDlg()->SetTreeBalance(4100);
    EXPECT_FALSE(m_bus->ContentChanged());
    // Shows that the comparison does notice a real setting, so the two checks for false above are
    // not empty.
    m_bus->Style()->SetTrackReadOnly(true);
    EXPECT_TRUE(m_bus->ContentChanged()) << "a setting that is no placement is a change";

    // The placement is still saved with the bus.
    const QString path = dir.filePath(QStringLiteral("placed.zqm"));
    // What the comparison leaves out must still be written, otherwise windows would lose their
    // places with each save.
    WriteComponentFile(path, m_bus.get(), QString());
    TDatabus reader(nullptr);
    ASSERT_TRUE(reader.LoadFromFile(path));
    EXPECT_EQ(reader.Style()->TunerInfo()->Rect(), (TRelativeRect{200, 200, 250, 250}));
    EXPECT_EQ(reader.Style()->TunerInfo()->Balance(), 1234);
    EXPECT_EQ(reader.Style()->PropDlg()->TreeBalance(), 4100);
    EXPECT_TRUE(reader.Style()->TrackReadOnly());
}

// A node whose style was never asked for holds none of its parts, also after the bus is saved,
// read back and hashed; a part that was set is read back made.
TEST_F(BusStyleTest, SavingAndHashingMakeNoStylePartsOfANode)
{
    auto *plain = new TFolder(m_bus.get());
    plain->SetName(QStringLiteral("Plain"));
    plain->SetMasterNode(m_bus->RootFolder());
    auto *grouped = new TFolder(m_bus.get());
    grouped->SetName(QStringLiteral("Grouped"));
    grouped->SetMasterNode(m_bus->RootFolder());
    // Asking for GroupDialog makes the part. The checks on the other node use GroupDialogIfMade,
    // which only looks and so does not disturb what it measures.
    grouped->OwnStyle()->GroupDialog()->SetRepetition(drpOneShot);

    m_bus->StoreHash();
    // Hashing visits the node's style, and must do so without creating the parts it looks for.
    EXPECT_EQ(plain->OwnStyle()->GroupDialogIfMade(), nullptr);
    TMemoryStream stream;
    WriteComponentStream(m_bus.get(), stream, QString(), false);
    EXPECT_EQ(plain->OwnStyle()->GroupDialogIfMade(), nullptr);
    // The stream was just written and stands at its end.
    stream.SetPosition(0);
    std::unique_ptr<TDatabus> read(TDatabus::CreateNamed(nullptr));
    read->LoadFromStream(stream, true);
    TProtoNode *readPlain = read->FindNodeByName(QStringLiteral("Plain"));
    TProtoNode *readGrouped = read->FindNodeByName(QStringLiteral("Grouped"));
    ASSERT_TRUE(readPlain && readGrouped);
    EXPECT_EQ(readPlain->OwnStyle()->GroupDialogIfMade(), nullptr);
    ASSERT_NE(readGrouped->OwnStyle()->GroupDialogIfMade(), nullptr);
    EXPECT_EQ(readGrouped->OwnStyle()->GroupDialog()->Repetition(), drpOneShot);
    // Loading has to leave a bus that counts as unchanged, although reading set many of its
    // properties.
    EXPECT_FALSE(read->ContentChanged());
}

// The named lists of a bus (dialogs, calendars) and of a node (grids) travel with the bus in
// both stream forms.
TEST_F(BusStyleTest, NamedListsTravelInBothForms)
{
    // Asking for a name that is not in the list makes the entry, so no separate step adds it.
    m_bus->Style()
        ->InfoList()
        ->DialogForName(QStringLiteral("Find"))
        ->SetCaption(QStringLiteral("Find it"));
    m_bus->Style()->CalendarList()->StyleForName(QStringLiteral("Holidays"))->SetWeekNumbers(true);
    auto *folder = new TFolder(m_bus.get());
    folder->SetName(QStringLiteral("Pictures"));
    folder->SetMasterNode(m_bus->RootFolder());
    folder->Style()->Grids()->GridForName(QStringLiteral("DetailGrid"))->SetZebra(true);

    QTemporaryDir dir;
    // A ".zqx" file holds the text form, any other the binary form.
    for (const char *name : {"named.zqm", "named.zqx"}) {
        SCOPED_TRACE(name);
        const QString path = dir.filePath(QLatin1String(name));
        WriteComponentFile(path, m_bus.get(), QString());
        // In the text form the caption can be searched for as it stands, which shows that the
        // extension did choose the form.
        if (path.endsWith(QLatin1String(".zqx"))) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(file.readAll().contains("Find it"));
        }
        std::unique_ptr<TDatabus> copy(TDatabus::CreateNamed(nullptr));
        ASSERT_TRUE(copy->LoadFromFile(path));
        TInfoList *infos = copy->Style()->InfoList();
        ASSERT_EQ(infos->Count(), 1);
        // The entry was stored as "Find" and is looked up as "find": case does not matter.
        EXPECT_EQ(infos->FindItem(QStringLiteral("find"))->Dialog()->Caption(),
                  QStringLiteral("Find it"));
        // The count is checked before the entry is asked for by name, since StyleForName would
        // make a missing one and hide the loss.
        ASSERT_EQ(copy->Style()->CalendarList()->Count(), 1);
        EXPECT_TRUE(
            copy->Style()->CalendarList()->StyleForName(QStringLiteral("Holidays"))->WeekNumbers());
        TProtoNode *pictures = copy->FindNodeByName(QStringLiteral("Pictures"));
        ASSERT_NE(pictures, nullptr);
        ASSERT_EQ(pictures->Style()->Grids()->Count(), 1);
        // FindGrid makes nothing, so the grid it returns came from the file.
        EXPECT_TRUE(pictures->Style()->Grids()->FindGrid(QStringLiteral("DetailGrid"))->Zebra());
    }
}

TEST_F(BusStyleTest, SaveOnExitAndSaveQueryExcludeEachOther)
{
    TWorkStyle *style = m_bus->Style();
    EXPECT_TRUE(style->SaveOnExit());
    EXPECT_FALSE(style->SaveQuery());
    // Switching one of the two on switches the other off. Both can be off, but not both on.
    style->SetSaveQuery(true);
    EXPECT_FALSE(style->SaveOnExit());
    style->SetSaveOnExit(true);
    EXPECT_FALSE(style->SaveQuery());
    style->SetSaveOnExit(false);
    EXPECT_FALSE(style->SaveQuery()) << "false changes only itself";
    EXPECT_FALSE(style->SaveOnExit());
    EXPECT_FALSE(m_bus->ShouldSaveOnExit());

    // The save question: a changed bus asks when the style says so, unless it is a kiosk.
    m_bus->StoreHash();
    // The hash was stored just before, so this setting is itself the change that the bus then asks
    // about.
    style->SetSaveQuery(true);
    EXPECT_TRUE(m_bus->ShouldAskSave());
    style->SetOptions({bsoInfoKiosk});
    EXPECT_FALSE(m_bus->ShouldAskSave());
    // A self-acting bus does not ask either. The options are replaced as a whole, so the kiosk
    // option is no longer set here.
    style->SetOptions({bsoSelfActing});
    EXPECT_FALSE(m_bus->ShouldAskSave());
    style->SetOptions({});
    style->SetSaveQuery(false);
    EXPECT_FALSE(m_bus->ShouldAskSave());
}

TEST_F(BusStyleTest, SettersTellTheClients)
{
    TWorkStyle *style = m_bus->Style();
    std::vector<bool> shell;
    // Notes what the shell is told, in order: false to hide it, true to show it again.
    ShowShellHook = [&](bool show) { shell.push_back(show); };

    style->SetTrackReadOnly(true);
    // Setting the same value again must not send a second code.
    style->SetTrackReadOnly(true);
    EXPECT_EQ(Count(bcReadOnlyChanged), 1);
    style->SetOptions({bsoTrayIcon});
    EXPECT_EQ(Count(bcTrayIconChanged), 1);
    style->SetOptions({bsoTrayIcon, bsoSilent});
    EXPECT_EQ(Count(bcTrayIconChanged), 1) << "only the tray icon option counts";
    EXPECT_TRUE(shell.empty());
    // The tray icon option stays, so only the shell is called. Clearing the options then does two
    // things: it shows the shell again and removes the tray icon, which brings that code to 2.
    style->SetOptions({bsoTrayIcon, bsoHideDesktop});
    style->SetOptions({});
    EXPECT_EQ(shell, (std::vector<bool>{false, true}));
    EXPECT_EQ(Count(bcTrayIconChanged), 2);

    auto *node = new TFolder(m_bus.get());
    node->SetName(QStringLiteral("Pictures"));
    node->SetMasterNode(m_bus->RootFolder());
    // Making the node and placing it in the tree may have sent codes already; the counts below are
    // for the style setters alone.
    m_codes.clear();
    TBitmap glyph;
    // Larger than the slot it goes into: the stored image comes out 32 wide, not 40.
    glyph.SetImage(QImage(40, 40, QImage::Format_RGB32));
    node->Style()->SetGlyph32(&glyph);
    EXPECT_EQ(Count(bcNodeRelabelled), 1);
    EXPECT_EQ(node->Style()->Glyph32()->Width(), 32);
    node->Style()->Tree()->SetFetch(fchRecord);
    // The same value a second time must not rebuild the tree again, which would be the costly part
    // of a needless message.
    node->Style()->Tree()->SetFetch(fchRecord);
    EXPECT_EQ(Count(bcTreeRebuild), 1);
}

TEST_F(BusStyleTest, AboutUpdateChangesOnlyWhileTheBusStreams)
{
    QTemporaryDir dir;
    TAbout *about = m_bus->About();
    // Outside of loading the setter is ignored, and the counter stays at 0. IncUpdate is the way
    // to raise it.
    about->SetUpdate(7);
    EXPECT_EQ(about->Update(), 0u);
    about->IncUpdate();
    about->IncUpdate();
    EXPECT_EQ(about->Update(), 2u);
    const QString path = dir.filePath(QStringLiteral("about.zqm"));
    WriteComponentFile(path, m_bus.get(), QString());
    TDatabus reader(nullptr);
    ASSERT_TRUE(reader.LoadFromFile(path));
    EXPECT_EQ(reader.About()->Update(), 2u) << "loading sets it";
}

TEST_F(BusStyleTest, ANewBusHasItsDefaultAbout)
{
    m_bus->NewBus();
    EXPECT_EQ(m_bus->About()->Version(), QStringLiteral("1.0"));
    // Only the sign and the space after it are fixed; the rest of the text is left open.
    EXPECT_TRUE(m_bus->About()->Copyright().startsWith(QStringLiteral("\u00A9 ")));
}

// ---- Named grids --------------------------------------------------------------------------------

TEST(GridList, AnEmptyNameFindsTheDefaultEntryMadeOnce)
{
    RegisterBusClasses();
    TGridInfoList grids;
    // An empty name stands for the entry called Default. It is made on the first request, and
    // later requests return the same object, so pointers to it can be compared.
    TGridSetup *first = grids.GridForName(QString());
    TGridSetup *second = grids.GridForName(QString());
    EXPECT_EQ(first, second);
    EXPECT_EQ(grids.Count(), 1);
    EXPECT_EQ(grids.Item(0)->Name(), QStringLiteral("Default"));
    EXPECT_EQ(grids.GridForName(QStringLiteral("default")), first);

    TGridSetup *detail = grids.GridForName(QStringLiteral("DetailGrid"));
    EXPECT_NE(detail, first);
    EXPECT_EQ(grids.FindGrid(QStringLiteral("DETAILGRID")), detail);
    // A search for an unknown name returns null and adds nothing, as the count of 2 confirms.
    EXPECT_EQ(grids.FindGrid(QStringLiteral("Other")), nullptr);
    EXPECT_EQ(grids.Count(), 2);
    EXPECT_TRUE(grids.DeleteGrid(QStringLiteral("detailgrid")));
    // The entry is already gone, so the second call reports false and removes no other.
    EXPECT_FALSE(grids.DeleteGrid(QStringLiteral("detailgrid")));
    EXPECT_EQ(grids.Count(), 1);

    // A node style stores one entry, saved once.
    TNodeStyle style;
    style.Grids()->GridForName(QString())->SetZebra(true);
    style.Grids()->GridForName(QString());
    // DetailGrid uses an entry of its own beside the default one. Asking twice for each leaves the
    // count at 2.
    style.DetailGrid();
    style.DetailGrid();
    EXPECT_EQ(style.Grids()->Count(), 2);
}

TEST(NodeStyleGlyphs, PickGlyph)
{
    RegisterBusClasses();
    TNodeStyle style;
    EXPECT_EQ(style.PickGlyph(true), nullptr);
    TBitmap open;
    open.SetImage(QImage(16, 16, QImage::Format_RGB32));
    style.SetGlyphOpen(&open);
    // With only GlyphOpen set, both arguments give it. Once the plain glyph exists too, true picks
    // the plain one and false stays with GlyphOpen.
    EXPECT_EQ(style.PickGlyph(true), style.GlyphOpen());
    EXPECT_EQ(style.PickGlyph(false), style.GlyphOpen());
    TBitmap plain;
    plain.SetImage(QImage(24, 24, QImage::Format_RGB32));
    style.SetGlyph(&plain);
    EXPECT_EQ(style.Glyph()->Width(), 16) << "sized to 16";
    EXPECT_EQ(style.PickGlyph(true), style.Glyph());
    EXPECT_EQ(style.PickGlyph(false), style.GlyphOpen());
}

// FullChain has a meaning only while Master is on, so switching Master off takes it along;
// switching it on again does not touch it.
TEST(RefreshRuleSetters, MasterOffClearsFullChain)
{
    RegisterBusClasses();
    TRefreshRule rule;
    rule.SetMaster(true);
    rule.SetFullChain(true);
    rule.SetMaster(true);
    EXPECT_TRUE(rule.FullChain()) << "switching it on leaves FullChain";
    rule.SetMaster(false);
    EXPECT_FALSE(rule.FullChain());
}

TEST(LocatorSetup, LeavesOnSuccess)
{
    TLocatorSetup locator;
    EXPECT_TRUE(locator.LeavesOnSuccess()) << "sefJumpOut by default";
    // The new set replaces the old one, so the default sefJumpOut is gone and with it the reason
    // to leave.
    locator.SetEffects({sefColorAnimation});
    EXPECT_FALSE(locator.LeavesOnSuccess());
    // The expand action is enough by itself, even without sefJumpOut among the effects.
    locator.SetSSAction(ssaExpand);
    EXPECT_TRUE(locator.LeavesOnSuccess());
    // The action is still ssaExpand here, so incremental search overrules a setting that would
    // otherwise leave.
    locator.SetAutomation(saIncremental);
    EXPECT_FALSE(locator.LeavesOnSuccess()) << "never while incremental";
}

} // namespace
