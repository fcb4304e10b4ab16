/*
 * Exercises the settings objects, persistent groups of properties that are streamed inside a
 * component, copied with Assign and report their changes through OnChange. One parameterized test
 * takes each listed class through the same path: defaults write nothing, a changed property
 * survives writing and reading, and Assign carries it over. The single tests then cover what
 * differs between classes, such as clamped values, settings that correct each other and nested
 * objects that keep their identity. The rest checks alarm patterns against given moments, and
 * glyphs and fonts against the platform's bitmap and font classes. The streaming tests register
 * the classes before they read or write.
 */
#include "lumivane/model/settings/settings.h"

#include "platform/classes/filer.h"
#include "platform/rtl/exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A component publishing one settings object as "S", so that it streams as nested properties.
class TSettingsHost : public TComponent {
    LV_CLASS(TSettingsHost)

public:
    explicit TSettingsHost(TComponent *owner) : TComponent(owner) {}
    TPersistent *S() const { return m_settings.get(); }
    // Copies into the object the host already holds and never replaces it. With no object on
    // either side it does nothing, so a test has to put one into m_settings first.
    void SetS(TPersistent *value)
    {
        if (m_settings && value) m_settings->Assign(value);
    }
    // Public so that tests can hand over an object of any settings class. The host owns it and
    // deletes it.
    std::unique_ptr<TPersistent> m_settings;
};

LV_PUBLISHED(TSettingsHost, TComponent)
{
    c.Prop("S", &Self::S, &Self::SetS);
}

// Takes ownership of the settings object, which is gone when the function returns. Null is allowed
// and gives the bytes of a host with nothing to write, the base line for the comparisons. The
// fixed name keeps the bytes of two hosts comparable.
QByteArray HostBytes(TPersistent *settings)
{
    TSettingsHost host(nullptr);
    host.SetName(QStringLiteral("Host"));
    host.m_settings.reset(settings);
    return ComponentToBytes(&host);
}

struct SettingsCase {
    const char *ClassName;
    // Returns a new object on each call, and the caller has to delete it or give it to a host.
    std::function<TPersistent *()> Make;
    const char *Path;  // a property path inside the settings object
    const char *Value; // a value other than the default, as text
};

class SettingsStreaming : public ::testing::TestWithParam<SettingsCase> {
protected:
    void SetUp() override
    {
        // The reader finds classes by their registered names, so both registrations must come
        // before any streaming. They are made again for every case.
        RegisterSettingsClasses();
        RegisterClass<TSettingsHost>();
    }
};

TEST_P(SettingsStreaming, DefaultsWriteNothingAndAChangeRoundTrips)
{
    const SettingsCase &c = GetParam();
    // A fresh object writes exactly what a host without settings writes.
    EXPECT_EQ(HostBytes(c.Make()), HostBytes(nullptr)) << c.ClassName;

    TSettingsHost source(nullptr);
    source.SetName(QStringLiteral("Host"));
    source.m_settings.reset(c.Make());
    // Goes through the property path as text, so one test body serves all classes, including
    // nested paths such as "Font.Height".
    SetPropValueText(source.S(), QString::fromLatin1(c.Path), QString::fromLatin1(c.Value));
    const QByteArray bytes = ComponentToBytes(&source);
    // Guards the value in the table: if it were equal to the default, nothing would be written and
    // the comparisons below would pass without testing anything. The ASSERT stops the case there.
    ASSERT_NE(bytes, HostBytes(c.Make())) << c.ClassName;

    TSettingsHost target(nullptr);
    // The target starts with a fresh object of the same class, because the nested properties are
    // read into an existing object and do not create one.
    target.m_settings.reset(c.Make());
    TMemoryStream stream;
    stream.WriteBuffer(bytes.constData(), bytes.size());
    // Writing leaves the position at the end, so the stream has to be rewound before it is read.
    stream.SetPosition(0);
    ReadComponentFromStream(&stream, &target);
    EXPECT_EQ(GetPropValueText(target.S(), QString::fromLatin1(c.Path)),
              QString::fromLatin1(c.Value))
        << c.ClassName;

    // Assign copies the changed value into a fresh object.
    std::unique_ptr<TPersistent> copy(c.Make());
    copy->Assign(source.S());
    EXPECT_EQ(GetPropValueText(copy.get(), QString::fromLatin1(c.Path)),
              QString::fromLatin1(c.Value))
        << c.ClassName;
}

// Wraps the construction of one class so that the table can hold makers for unrelated classes
// under a single type.
template <class T>
std::function<TPersistent *()> Maker()
{
    return [] { return new T(); };
}

// A new settings class is covered by adding a line with a path and a value that differs from its
// default. The value must be spelled as the property is written back, since the test compares
// texts: "True" and not "true", set members joined by commas without spaces.
INSTANTIATE_TEST_SUITE_P(
    EveryClass, SettingsStreaming,
    ::testing::Values(
        SettingsCase{"TFontInfo", Maker<TFontInfo>(), "Name", "Arial"},
        SettingsCase{"TTitleFont", Maker<TTitleFont>(), "Style", "fsItalic"},
        SettingsCase{"TTrailFont", Maker<TTrailFont>(), "Color", "255"},
        SettingsCase{"TControlInfo", Maker<TControlInfo>(), "Font.Height", "-14"},
        SettingsCase{"TConnectionCache", Maker<TConnectionCache>(), "Intelligence", "intLow"},
        SettingsCase{"TMainPanelSetup", Maker<TMainPanelSetup>(), "Reverse", "True"},
        SettingsCase{"TOSKInfo", Maker<TOSKInfo>(), "Alignment", "taCenter"},
        SettingsCase{"TBarInfo", Maker<TBarInfo>(), "Transparent", "False"},
        SettingsCase{"THeadBarInfo", Maker<THeadBarInfo>(), "RowCount", "5"},
        SettingsCase{"TWizardBarInfo", Maker<TWizardBarInfo>(), "Color", "65280"},
        SettingsCase{"TFilterSetup", Maker<TFilterSetup>(), "Font.Pitch", "fpFixed"},
        SettingsCase{"TSharpGridSetup", Maker<TSharpGridSetup>(), "TitleFont.Height", "-20"},
        SettingsCase{"TFormNavigator", Maker<TFormNavigator>(), "FinalAction", "faApply"},
        SettingsCase{"TGridNavigator", Maker<TGridNavigator>(), "EditVrtMotion", "fmBackward"},
        SettingsCase{"TGridSetup", Maker<TGridSetup>(), "Navigator.AutoAppendRec", "False"},
        SettingsCase{"TRosterSetup", Maker<TRosterSetup>(), "ImageField", "Photo"},
        SettingsCase{"TFormStyle", Maker<TFormStyle>(), "Layout", "flHLUp"},
        SettingsCase{"TFormSetup", Maker<TFormSetup>(), "Insert.AutoWizard", "False"},
        SettingsCase{"TFrameBarSetup", Maker<TFrameBarSetup>(), "ShowFocusRect", "True"},
        SettingsCase{"TBriefcaseSetup", Maker<TBriefcaseSetup>(), "ReadOnly", "True"},
        SettingsCase{"TTreePosition", Maker<TTreePosition>(), "Bookmark", "B1"},
        SettingsCase{"TTreeBookmarks", Maker<TTreeBookmarks>(), "LastMark.Path", "A\\B"},
        SettingsCase{"TDataTreeSetup", Maker<TDataTreeSetup>(), "NumSep", "."},
        SettingsCase{"TBarSetup", Maker<TBarSetup>(), "Width", "120"},
        SettingsCase{"TJumpBarStyle", Maker<TJumpBarStyle>(), "Index", "0"},
        SettingsCase{"TStatusSetup", Maker<TStatusSetup>(), "DataPathShow", "dpsData"},
        SettingsCase{"TFolderBarSetup", Maker<TFolderBarSetup>(), "TabStop", "True"},
        SettingsCase{"TBottomBarSetup", Maker<TBottomBarSetup>(), "Visible", "True"},
        SettingsCase{"TTabsetSetup", Maker<TTabsetSetup>(), "Visible", "True"},
        SettingsCase{"TBookTabSetup", Maker<TBookTabSetup>(), "Position", "tpLeft"},
        SettingsCase{"TVCIStyle", Maker<TVCIStyle>(), "Gadgets", "vgMark,vgToolbar"},
        SettingsCase{"TFieldDecor", Maker<TFieldDecor>(), "TitleColor", "16777215"},
        SettingsCase{"TColumnStyle", Maker<TColumnStyle>(), "ReadOnly", "True"},
        SettingsCase{"TFieldWinStyle", Maker<TFieldWinStyle>(), "TitleOpaque", "True"},
        SettingsCase{"TComboBoxStyle", Maker<TComboBoxStyle>(), "DropDownCount", "12"},
        SettingsCase{"TDlgShortCut", Maker<TDlgShortCut>(), "Apply", "F9"},
        SettingsCase{"TKeyboardLayout", Maker<TKeyboardLayout>(), "Shortcuts.DoIt", "F10"},
        SettingsCase{"TCalendarStyle", Maker<TCalendarStyle>(), "TrailFont.Color", "0"},
        SettingsCase{"TConcatenator", Maker<TConcatenator>(), "Separator", "; "},
        SettingsCase{"TNodeAutomation", Maker<TNodeAutomation>(), "DataCascading", "dctInsert"}),
    [](const ::testing::TestParamInfo<SettingsCase> &info) {
        // The class name becomes part of the test name. GoogleTest wants these names unique and
        // made of letters, digits and underscores, so a second case for the same class would need
        // another name here.
        return std::string(info.param.ClassName);
    });

TEST(Settings, AssignToItselfChangesAndReportsNothing)
{
    TGridSetup grid;
    int reports = 0;
    grid.OnChange = [&](TObject *) { ++reports; };
    // The handler is already connected, so the expected count of 0 covers this call as well as the
    // assignment to itself.
    grid.SetZebra(true);
    grid.Assign(&grid);
    EXPECT_TRUE(grid.Zebra());
    EXPECT_EQ(reports, 0);
}

TEST(Settings, AssignIsDeepAndKeepsOwnedInstances)
{
    TGridSetup source, target;
    source.TitleFont()->SetHeight(-30);
    source.Navigator()->SetInsHrzMotion(fmNone);
    source.Font()->SetName(QStringLiteral("Courier"));
    // Taken before the copy to compare afterwards: the nested objects must be the same instances,
    // with new values in them. Code that holds such a pointer can go on using it.
    TTitleFont *titleFont = target.TitleFont();
    TGridNavigator *navigator = target.Navigator();
    int reports = 0;
    // A change in a nested object is reported by the object that owns it, so the sender is the
    // grid and not its font or navigator.
    target.OnChange = [&](TObject *sender) {
        EXPECT_EQ(sender, &target);
        ++reports;
    };
    target.Assign(&source);
    EXPECT_EQ(target.TitleFont(), titleFont);
    EXPECT_EQ(target.Navigator(), navigator);
    EXPECT_NE(target.TitleFont(), source.TitleFont());
    EXPECT_EQ(target.TitleFont()->Height(), -30);
    EXPECT_EQ(target.Navigator()->InsHrzMotion(), fmNone);
    EXPECT_EQ(target.Font()->Name(), QStringLiteral("Courier"));
    EXPECT_EQ(reports, 1); // one report for the whole copy
}

TEST(Settings, AssignFromAnotherClassIsRefused)
{
    TFontInfo font;
    TConnectionCache cache;
    // Two settings classes without a common set of properties cannot be copied into each other.
    // Assign raises an error instead of leaving the target silently unchanged.
    EXPECT_THROW(font.Assign(&cache), EConvertError);
}

TEST(Settings, UpdateBracketReportsOnceAtTheOutermostEnd)
{
    TCalendarStyle style;
    int reports = 0;
    style.OnChange = [&](TObject *) { ++reports; };
    // The brackets nest by counting. Two changes inside two brackets give no report at the inner
    // end and a single one at the outer end.
    style.BeginUpdate();
    style.BeginUpdate();
    style.SetWeekNumbers(true);
    style.SetWeekColor(clWhite);
    style.EndUpdate();
    EXPECT_EQ(reports, 0);
    style.EndUpdate();
    EXPECT_EQ(reports, 1);
    // The count must not fall below zero here. If it did, the next BeginUpdate would only bring it
    // back to zero and its changes would be reported too early.
    style.EndUpdate(); // unbalanced: ignored
    EXPECT_EQ(reports, 1);
    style.SetWeekNumbers(true); // unchanged: no report
    EXPECT_EQ(reports, 1);
}

TEST(Settings, ClampedSetters)
{
    struct Case {
        qint32 In, RowCount, DropDown;
    };
    // Values outside the range are moved to its nearest end and not refused. Row counts stay
    // within 1 to 7 and drop-down counts within 2 to 32, so 12 becomes 7 for the first and stays
    // 12 for the second.
    for (const Case &c :
         {Case{0, 1, 2}, Case{12, 7, 12}, Case{1, 1, 2}, Case{100, 7, 32}, Case{-5, 1, 2}}) {
        THeadBarInfo head;
        TComboBoxStyle combo;
        head.SetRowCount(c.In);
        combo.SetDropDownCount(c.In);
        EXPECT_EQ(head.RowCount(), c.RowCount) << c.In;
        EXPECT_EQ(combo.DropDownCount(), c.DropDown) << c.In;
    }
}

TEST(Settings, MainPanelNormalisation)
{
    TMainPanelSetup setup;
    setup.SetActiveFrame(ksfMaster);
    // Emptying the master pages takes away the frame that was active, so the active frame moves to
    // the detail and only the second panel remains.
    setup.SetMasterPages({});
    EXPECT_EQ(setup.ActiveFrame(), ksfDetail);
    EXPECT_EQ(setup.Panels(), spSecond);
    // The master pages are already empty, so the detail pages cannot be emptied as well. The grid
    // page stays, and at least one side always has something to show.
    setup.SetDetailPages({});
    EXPECT_EQ(setup.DetailPages(), (TDetailPages{dpgDetailGrid}));
    EXPECT_FALSE(setup.HasMasterAndDetailPages());

    TMainPanelSetup other;
    // The same from the other side: without detail pages only the first panel is left, and asking
    // for the second one afterwards has no effect because it would be empty.
    other.SetDetailPages({});
    EXPECT_EQ(other.Panels(), spFirst);
    other.SetPanels(spSecond);
    EXPECT_EQ(other.Panels(), spFirst);
}

TEST(Settings, DefaultsAndDerivedValues)
{
    TFontInfo font;
    EXPECT_EQ(font.Height(), -11);
    EXPECT_EQ(font.Name(), QStringLiteral("Tahoma"));
    EXPECT_EQ(font.Charset(), 1);
    EXPECT_EQ(TTitleFont().Style(), (TFontStyles{fsBold}));
    EXPECT_EQ(TTrailFont().Color(), clSilver);
    EXPECT_EQ(TOSKInfo().Color(), clGray);
    EXPECT_EQ(TJumpBarStyle().Index(), 2);
    EXPECT_EQ(TGridSetup().Options(),
              (TDBGridOptions{dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                              dgCancelOnExit, dgMultiSelect}));
    // 1023 has its ten lowest bits set, so ten master pages are on by default. A page added to the
    // default set changes this number.
    EXPECT_EQ(TMainPanelSetup().MasterPages().Bits(), 1023u);

    TDataTreeSetup tree;
    EXPECT_EQ(tree.PathSep(), QStringLiteral("\\"));
    tree.SetPathSep(QStringLiteral("/"));
    EXPECT_EQ(tree.PathSep(), QStringLiteral("/"));

    TConnectionCache cache;
    EXPECT_TRUE(cache.IsLimited());
    // A table limit of 0 means no limit, not a cache without tables.
    cache.SetTableLimit(0);
    EXPECT_FALSE(cache.IsLimited());

    TFormNavigator nav;
    EXPECT_TRUE(nav.HasAction());
    // The navigator counts as having an action as long as it has a motion, so taking the motion
    // away is enough to switch it off.
    nav.SetMotion(fmNone);
    EXPECT_FALSE(nav.HasAction());
}

TEST(Settings, FrameBarRemembersFontColour)
{
    TFrameBarSetup bar;
    TFontInfo font;
    font.SetColor(clWhite);
    int reports = 0;
    bar.OnChange = [&](TObject *) { ++reports; };
    // The colour is kept by the bar itself as well as in its font, and both must agree after the
    // font is set. Although two values change, the bar reports once.
    bar.SetFont(&font);
    EXPECT_EQ(bar.FontColor(), clWhite);
    EXPECT_EQ(bar.Font()->Color(), clWhite);
    EXPECT_EQ(reports, 1);
}

TEST(Settings, FitPageZeroesSizeOnlyWithAnOwnerThatIsNotLoading)
{
    TComponent owner(nullptr);
    TFieldWinStyle owned(&owner), free;
    // Both objects get the same calls in the same order, the size first, so the owner is the only
    // difference between them. The one with an owner that is not loading drops its size to 0 by 0
    // when it is fitted to the page. The one without an owner keeps 100.
    for (TFieldWinStyle *s : {&owned, &free}) {
        s->SetWidth(100);
        s->SetHeight(50);
        s->SetFitPage(true);
    }
    EXPECT_EQ(owned.Width(), 0);
    EXPECT_EQ(owned.Height(), 0);
    EXPECT_EQ(free.Width(), 100);
}

TEST(Settings, BriefcaseListsAreAssignedIntoOwnedLists)
{
    TBriefcaseSetup a, b;
    a.Directory()->Add(QStringLiteral("one"));
    a.Directory()->Add(QStringLiteral("two"));
    // The list object must stay the same after Assign, with only its lines replaced, so pointers
    // to it remain valid and the two setups do not share a list.
    TStrings *own = b.Directory();
    b.Assign(&a);
    EXPECT_EQ(b.Directory(), own);
    EXPECT_EQ(b.Directory()->Count(), 2);
    EXPECT_EQ(b.Directory()->Strings(1), QStringLiteral("two"));
}

TEST(Settings, TreeBookmarksClear)
{
    TTreeBookmarks marks;
    marks.Home()->SetPath(QStringLiteral("Root\\A"));
    marks.LastMark()->SetBookmark(QStringLiteral("x"));
    EXPECT_FALSE(marks.Home()->IsEmpty());
    // Clears both positions in place. One was filled through its path and the other through its
    // bookmark, so either part left behind would show.
    marks.Clear();
    EXPECT_TRUE(marks.Home()->IsEmpty());
    EXPECT_TRUE(marks.LastMark()->Bookmark().isEmpty());
}

TEST(Settings, DualList)
{
    TDualList list;
    TFontInfo a, b;
    // The list holds pairs, so adding two objects raises the count by one. The objects are local
    // variables here, and the list must not delete them when it is cleared.
    list.Add(&a, &b);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.First(0), &a);
    EXPECT_EQ(list.Second(0), &b);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}

TEST(AlarmPatterns, DayPart)
{
    // The day serves both readings of the pattern: it is a Monday, which has the weekday number 2
    // as weeks count from Sunday as 1, and it is the 15th of the month.
    const TDateTime monday = EncodeDate(2024, 1, 15); // a Monday, the 15th
    struct Case {
        const char *Line;
        bool Match;
    };
    // A single character before the slash is a weekday and two characters are a day of the month,
    // with "?" standing for any digit. So "2/" and "15/" match this day while "3/" and "16/" do
    // not, and "1?/" covers the 10th to the 19th. Without a slash every day matches.
    for (const Case &c :
         {Case{"09:00:00", true}, Case{"2/09:00:00", true}, Case{"3/09:00:00", false},
          Case{"?/09:00:00", true}, Case{"15/09:00:00", true}, Case{"1?/12:00:00", true},
          Case{"?5/12:00:00", true}, Case{"2?/12:00:00", false}, Case{"16/12:00:00", false}})
        EXPECT_EQ(MatchAlarmDay(QString::fromLatin1(c.Line), monday + 0.5), c.Match) << c.Line;
}

TEST(AlarmPatterns, FiresOnceAtTheFirstCheckAfterTheTime)
{
    const TDateTime day = EncodeDate(2024, 1, 15);
    const TDateTime nine = day + EncodeTime(9, 0, 0, 0);
    const TDateTime step = EncodeTime(0, 0, 10, 0);
    const QStringList policy{QStringLiteral("2/09:00:00")};
    // The arguments are the previous check and the current one. A policy fires when its time lies
    // between them: 08:59:40 to 08:59:50 is too early, 08:59:50 to 09:00:05 contains nine o'clock,
    // and 09:00:05 to 09:00:10 is past it. Passing each check's time on as the next start makes an
    // alarm fire once.
    EXPECT_FALSE(MatchAlarmPolicy(policy, nine - 2 * step, nine - step));
    EXPECT_TRUE(MatchAlarmPolicy(policy, nine - step, nine + step / 2));
    EXPECT_FALSE(MatchAlarmPolicy(policy, nine + step / 2, nine + step));
    EXPECT_FALSE(MatchAlarmPolicy(policy, nine - step + 1, nine + step + 1)); // a Tuesday

    // Every full hour.
    const QStringList hourly{QStringLiteral("??:00:00")};
    // Three in the afternoon, so the two question marks have to match the hour 15.
    const TDateTime three = day + EncodeTime(15, 0, 0, 0);
    EXPECT_TRUE(MatchAlarmPolicy(hourly, three - step, three + step));
    EXPECT_FALSE(MatchAlarmPolicy(hourly, three + step, three + 2 * step));

    // An empty policy sets no condition and matches at once, even when both moments are the same.
    EXPECT_TRUE(MatchAlarmPolicy({}, nine, nine));
    // A time that cannot be read raises an error and is not treated as one that never comes.
    EXPECT_THROW(MatchAlarmTime(QStringLiteral("25:99"), nine - step, nine), EConvertError);
}

} // namespace

// ---- Glyphs and platform fonts -------------------------------------------------------------------

namespace {

// A plain image of one colour, 32 bits per pixel, so any pixel of a copy or a stretched version
// can be checked against that colour.
QImage Filled(int w, int h, Qt::GlobalColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

} // namespace

TEST(SettingsGlyph, AssignSizedGlyph)
{
    struct Case {
        int w, h;
        int expectW, expectH;
    };
    // The limit passed below is 32 for each side. An image that exceeds it in even one direction
    // becomes 32 by 32 without keeping its proportions: 40 by 8 is low enough but too wide, so it
    // is stretched as well.
    const Case cases[] = {
        {0, 0, 0, 0},     // an empty source empties the target
        {16, 16, 16, 16}, // fits: copied
        {32, 20, 32, 20}, // fits exactly in width
        {64, 48, 32, 32}, // larger: stretched into 32 by 32
        {40, 8, 32, 32},
    };
    for (const Case &c : cases) {
        TBitmap target;
        // The target starts with a green picture of another size, so the test sees that the old
        // content is gone, also when the source is empty.
        target.SetImage(Filled(5, 5, Qt::green));
        TBitmap source;
        if (c.w > 0) source.SetImage(Filled(c.w, c.h, Qt::red));
        AssignSizedGlyph(&target, &source, 32);
        EXPECT_EQ(target.Width(), c.expectW) << c.w << "x" << c.h;
        EXPECT_EQ(target.Height(), c.expectH) << c.w << "x" << c.h;
        if (c.w > 0) {
            EXPECT_EQ(target.PixelFormat(), 8) << "reduced to 8 bits per pixel";
            // The last corner is the pixel that would miss the colour if the stretching did not
            // fill the whole target.
            EXPECT_EQ(target.Image().pixelColor(c.expectW - 1, c.expectH - 1), QColor(Qt::red));
            EXPECT_EQ(source.PixelFormat(), 32) << "the source stays as it was";
        }
    }
    TBitmap same;
    same.SetImage(Filled(64, 64, Qt::blue));
    // The bitmap is larger than the limit and still stays 64 wide, so the check for the same
    // object comes before any sizing. Passing null afterwards empties the target, just as an empty
    // source does.
    AssignSizedGlyph(&same, &same, 32);
    EXPECT_EQ(same.Width(), 64) << "nothing when target and source are one";
    AssignSizedGlyph(&same, nullptr, 32);
    EXPECT_TRUE(same.Empty());
}

TEST(SettingsGlyph, Glyph32IsStoredSizedReportsAndStreams)
{
    // This test has no fixture, so it registers the classes itself before it streams.
    RegisterSettingsClasses();
    RegisterClass<TSettingsHost>();
    // Created with new because the host takes it over further down. The plain pointer stays usable
    // as long as that host lives, which is until the end of the test.
    auto *info = new THeadBarInfo();
    int changes = 0;
    info->OnChange = [&](TObject *) { ++changes; };
    TBitmap big;
    big.SetImage(Filled(100, 60, Qt::red));
    TBitmap *own = info->Glyph32();
    info->SetGlyph32(&big);
    EXPECT_EQ(info->Glyph32(), own) << "assigned into the owned bitmap";
    EXPECT_EQ(own->Width(), 32);
    EXPECT_EQ(own->Height(), 32);
    // The same bitmap is set a second time. Setting a glyph does not compare it with the old one,
    // so this counts as a change too, unlike the simple properties, which report only when the
    // value differs.
    info->SetGlyph32(&big);
    EXPECT_EQ(changes, 2) << "always reports";

    TSettingsHost source(nullptr);
    source.SetName(QStringLiteral("Host"));
    source.m_settings.reset(info);
    const QByteArray bytes = ComponentToBytes(&source);
    EXPECT_TRUE(bytes.contains("S.Glyph32.Data"));

    TSettingsHost target(nullptr);
    target.m_settings.reset(new THeadBarInfo());
    TMemoryStream stream(bytes);
    ReadComponentFromStream(&stream, &target);
    auto *read = static_cast<THeadBarInfo *>(target.S());
    // The picture was reduced before it was stored, so the stream carries the 32 by 32 version and
    // not the original of 100 by 60.
    EXPECT_EQ(read->Glyph32()->Width(), 32);
    EXPECT_EQ(read->Glyph32()->Image().pixelColor(3, 3), QColor(Qt::red));

    THeadBarInfo copy;
    TBitmap *copyOwn = copy.Glyph32();
    copy.Assign(info);
    EXPECT_EQ(copy.Glyph32(), copyOwn);
    EXPECT_EQ(copy.Glyph32()->Image(), info->Glyph32()->Image());
    // Emptying the original after the copy shows that the two glyphs share no content that a later
    // change could reach. It also prepares the last check, as the source host still holds this
    // object.
    info->Glyph32()->Assign(nullptr);
    EXPECT_FALSE(copy.Glyph32()->Empty()) << "the copy is deep";
    EXPECT_FALSE(ComponentToBytes(&source).contains("Glyph32")) << "an empty glyph is not written";
}

TEST(SettingsFont, ToAndFromThePlatformFont)
{
    TFont font;
    font.SetName(QStringLiteral("DejaVu Sans"));
    font.SetHeight(-15);
    font.SetStyle({fsBold, fsUnderline});
    font.SetColor(clRed);
    font.SetPitch(fpVariable);
    font.SetCharset(204);

    TFontInfo info;
    int changes = 0;
    info.OnChange = [&](TObject *) { ++changes; };
    // The platform font is a class of its own and not a settings class, and Assign accepts it as a
    // special case. All six values arrive under a single report.
    info.Assign(&font);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(info.Name(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(info.Height(), -15);
    EXPECT_EQ(info.Style(), (TFontStyles{fsBold, fsUnderline}));
    EXPECT_EQ(info.Color(), clRed);
    EXPECT_EQ(info.Pitch(), fpVariable);
    EXPECT_EQ(info.Charset(), 204);

    // The way back exists in two forms, called on the settings or on the font. Both results go
    // through the same checks, so the two must not drift apart.
    TFont back;
    info.AssignToFont(&back);
    TFont viaAssign;
    viaAssign.Assign(&info); // TFont accepts font settings too
    for (const TFont *f : {&back, &viaAssign}) {
        EXPECT_EQ(f->Name(), QStringLiteral("DejaVu Sans"));
        EXPECT_EQ(f->Height(), -15);
        EXPECT_EQ(f->Style(), (TFontStyles{fsBold, fsUnderline}));
        EXPECT_EQ(f->Color(), clRed);
        EXPECT_EQ(f->Pitch(), fpVariable);
        EXPECT_EQ(f->Charset(), 204);
    }
    const QFont q = back.ToQFont();
    EXPECT_EQ(q.family(), QStringLiteral("DejaVu Sans"));
    // A negative height gives the size of the characters without the extra line spacing, so -15
    // becomes 15 pixels in the Qt font.
    EXPECT_EQ(q.pixelSize(), 15);
    EXPECT_TRUE(q.bold());
    EXPECT_TRUE(q.underline());

    TGridSetup grid;
    EXPECT_THROW(info.Assign(&grid), EConvertError) << "other classes are still refused";
}

TEST(SettingsFont, DefaultFontIsOneObjectWithTheDefaultSize)
{
    TFont *font = DefaultFont();
    ASSERT_NE(font, nullptr);
    // Repeated calls return the same object, so a change made to it would be seen by everyone who
    // uses the default font. Its height and name are compared with fresh font settings to keep the
    // two sets of defaults equal.
    EXPECT_EQ(DefaultFont(), font);
    EXPECT_EQ(font->Height(), TFontInfo().Height());
    EXPECT_EQ(font->Name(), TFontInfo().Name());
    EXPECT_GT(font->Size(), 0);
}
