// The component helpers over forms, menus and dialogs, with real forms and menus; the dialogs
// answer through the scripted common dialogs and a scripted picture dialog.
#include "lumivane/foundation_gui/component_helpers_gui.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "platform/gui/actions.h"
#include "platform/graphics/bitmaps.h"
#include "platform/gui/forms.h"
#include "platform/gui/image_list.h"
#include "platform/gui/menus.h"
#include "platform/gui/testing/scripted_dialogs.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

// A form that counts focus requests and can fail while focusing.
class TProbeForm : public TForm {
    LV_CLASS(TProbeForm)

public:
    explicit TProbeForm(TComponent *owner) : TForm(owner) {}
    void SetFocus() override
    {
        // Counted before the throw, so a failed attempt still shows up as 1 and can be told from a
        // call that was never made.
        ++Focused;
        if (FailFocus) throw Exception(QStringLiteral("cannot focus"));
    }
    int Focused = 0;
    bool FailFocus = false;
};

LV_PUBLISHED(TProbeForm, TForm) {}

// A form that publishes "Cached".
class TCachedForm : public TForm {
    LV_CLASS(TCachedForm)

public:
    explicit TCachedForm(TComponent *owner) : TForm(owner) {}
    bool Cached = false;
};

LV_PUBLISHED(TCachedForm, TForm)
{
    // Published by name, so that FreeUnlessCached can find the flag on a form whose class it does
    // not know.
    c.Prop("Cached", &Self::Cached, &Self::Cached).Default(false);
}

// An object with a font, a colour, a bitmap and a picture named "Icon"; setters count calls.
class TLookHost : public TComponent {
    LV_CLASS(TLookHost)

public:
    explicit TLookHost(TComponent *owner) : TComponent(owner) {}
    TFont *Font() const { return m_font.get(); }
    void SetFont(TFont *value)
    {
        // The value is assigned into the font the host owns; the pointer that Font() returns stays
        // the same, so a test may hold on to it across a set.
        m_font->Assign(value);
        ++FontSets;
    }
    TColor Color = clWindow;
    TBitmap *Glyph() const { return m_glyph.get(); }
    void SetGlyph(TBitmap *value)
    {
        m_glyph->Assign(value);
        ++GlyphSets;
    }
    TPicture *Icon() const { return m_icon.get(); }
    // Unlike the other two object setters this one keeps no count; the tests look at the resulting
    // graphic instead.
    void SetIcon(TPicture *value) { m_icon->Assign(value); }
    int FontSets = 0;
    int GlyphSets = 0;

private:
    std::unique_ptr<TFont> m_font = std::make_unique<TFont>();
    std::unique_ptr<TBitmap> m_glyph = std::make_unique<TBitmap>();
    std::unique_ptr<TPicture> m_icon = std::make_unique<TPicture>();
};

LV_PUBLISHED(TLookHost, TComponent)
{
    c.Prop("Font", &Self::Font, &Self::SetFont);
    ColorTypeInfo();
    c.Prop("Color", &Self::Color, &Self::Color).As("TColor");
    c.Prop("Glyph", &Self::Glyph, &Self::SetGlyph);
    c.Prop("Icon", &Self::Icon, &Self::SetIcon);
}

// The record forms' picture dialog as a script: records the modes and what it was given, and
// on acceptance puts its own graphic into the picture.
struct PictureScript {
    // Accept, Result and ResultIsIcon are set by the test before the dialog runs; the other fields
    // are filled in by the dialog and its factory and read afterwards.
    bool Accept = true;
    QImage Result; // null: the user cleared the picture
    bool ResultIsIcon = false;
    // Number of dialogs the factory has built since the script was last reset.
    int Made = 0;
    bool BitmapMode = false;
    bool IconMode = false;
    // The image the dialog was handed for editing; null when it was given no graphic.
    QImage Shown;
    TForm *Owner = nullptr;
};

// Keeps a reference to the script rather than a copy, so what the dialog records can still be read
// after the helper has destroyed the dialog.
class TScriptedPictureDialog : public IPictureDialog {
public:
    explicit TScriptedPictureDialog(PictureScript &script) : m_script(script) {}
    void SetBitmapMode() override { m_script.BitmapMode = true; }
    void SetIconMode() override { m_script.IconMode = true; }
    void SetPicture(TGraphic *graphic) override
    {
        // A bitmap switches the mode by itself, so BitmapMode can turn true without a direct call
        // from the helper. An icon fails the cast and leaves the flag alone.
        if (dynamic_cast<TBitmap *>(graphic)) SetBitmapMode();
        m_picture.Assign(graphic);
        m_script.Shown = graphic ? graphic->Image() : QImage();
    }
    TPicture *Picture() override { return &m_picture; }
    int ShowModal() override
    {
        // 2 stands for a refused dialog and 1 for an accepted one. On refusal the picture is left
        // as SetPicture made it.
        if (!m_script.Accept) return 2;
        // The null check comes first, so a cleared picture wins even when ResultIsIcon is set.
        // Otherwise the flag decides whether the picture ends up holding an icon or a bitmap.
        if (m_script.Result.isNull())
            m_picture.Assign(nullptr);
        else if (m_script.ResultIsIcon)
            m_picture.Icon()->SetImage(m_script.Result);
        else
            m_picture.Bitmap()->SetImage(m_script.Result);
        return 1;
    }

private:
    PictureScript &m_script;
    TPicture m_picture;
};

// Installs the scripted dialog in the process-wide dialog services for the length of a scope. The
// destructor empties the slot, because the factory refers to the script and other tests expect no
// dialog to be installed. Declare the script before the slot so that it outlives it.
class PictureDialogSlot {
public:
    explicit PictureDialogSlot(PictureScript &script)
    {
        DialogServices().CreatePictureDialog =
            [&script](TForm *owner) -> std::unique_ptr<IPictureDialog> {
            ++script.Made;
            script.Owner = owner;
            return std::make_unique<TScriptedPictureDialog>(script);
        };
    }
    ~PictureDialogSlot() { DialogServices().CreatePictureDialog = nullptr; }
};

QImage Filled(int w, int h, Qt::GlobalColor color)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return image;
}

// Lists one level of the tree; captions inside submenus are left out, and a separator shows as
// "-".
QStringList Captions(const TMenuItem *root)
{
    QStringList list;
    for (int i = 0; i < root->Count(); ++i) list << root->Items(i)->Caption();
    return list;
}

// The closing flag is global. Lowering it in a destructor keeps a test that stops early from
// leaving the following tests in shutdown mode.
struct ClosingGuard {
    ~ClosingGuard() { SetClosingFlag(false); }
};

} // namespace

// ---- Forms -----------------------------------------------------------------------------------

TEST(HelperForms, OwnerFormAndScreenForms)
{
    // The owners form a chain from button to panel to form to root. The search starts at the
    // component itself and goes up, so the root, which has no form above it, gives null.
    TComponent root(nullptr);
    auto *form = new TForm(&root);
    auto *panel = new TComponent(form);
    auto *button = new TComponent(panel);
    EXPECT_EQ(GetOwnerForm(button), form);
    EXPECT_EQ(GetOwnerForm(form), form) << "the form itself counts";
    EXPECT_EQ(GetOwnerForm(&root), nullptr);
    EXPECT_EQ(GetOwnerForm(nullptr), nullptr);
    EXPECT_TRUE(IsScreenForm(form));
    EXPECT_FALSE(IsScreenForm(panel));
    EXPECT_FALSE(IsScreenForm(nullptr));
}

TEST(HelperForms, FocusFormSafely)
{
    ClosingGuard guard;
    struct Case {
        const char *what;
        bool visible;
        bool closing;
        bool fail;
        int focused;
    };
    // The last number is the expected count of focus requests. Hidden and closing forms must not
    // be asked at all (0), while the failing form is asked once and its exception goes no further.
    const Case cases[] = {
        {"visible", true, false, false, 1},
        {"hidden", false, false, false, 0},
        {"shutting down", true, true, false, 0},
        {"focus fails: swallowed", true, false, true, 1},
    };
    for (const Case &c : cases) {
        TProbeForm form(nullptr);
        form.setVisible(c.visible);
        form.FailFocus = c.fail;
        SetClosingFlag(c.closing);
        EXPECT_NO_THROW(FocusFormSafely(&form)) << c.what;
        // Lowered before the next pass so that one case cannot decide the outcome of another.
        SetClosingFlag(false);
        EXPECT_EQ(form.Focused, c.focused) << c.what;
    }
    FocusFormSafely(nullptr);
}

TEST(HelperForms, FreeFormSafely)
{
    ClosingGuard guard;
    TForm *none = nullptr;
    FreeFormSafely(none);
    EXPECT_EQ(none, nullptr);

    TForm *form = new TForm(nullptr);
    // QPointer turns null when the widget is destroyed. It shows the deletion itself, apart from
    // whether the helper also cleared the caller's variable.
    QPointer<QWidget> watch(form);
    SetClosingFlag(true);
    FreeFormSafely(form);
    EXPECT_EQ(form, watch.data()) << "kept while shutting down";
    SetClosingFlag(false);
    FreeFormSafely(form);
    EXPECT_EQ(form, nullptr);
    EXPECT_TRUE(watch.isNull());

    TProbeForm *probe = new TProbeForm(nullptr); // a variable of a form class
    QPointer<QWidget> watchProbe(probe);
    FreeFormSafely(probe);
    EXPECT_EQ(probe, nullptr);
    EXPECT_TRUE(watchProbe.isNull());
}

TEST(HelperForms, FreeUnlessCached)
{
    struct Case {
        bool cached;
        bool freed;
    };
    // A cached form must survive with its variable intact; an uncached one must be destroyed and
    // its variable set to null.
    for (const Case c : {Case{true, false}, Case{false, true}}) {
        TCachedForm *form = new TCachedForm(nullptr);
        form->Cached = c.cached;
        QPointer<QWidget> watch(form);
        FreeUnlessCached(form);
        EXPECT_EQ(watch.isNull(), c.freed);
        EXPECT_EQ(form == nullptr, c.freed);
        // Frees the form the helper kept in the cached case. In the other case the watch is
        // already null and the delete does nothing.
        delete watch.data();
    }
    TForm *plain = new TForm(nullptr);
    FreeUnlessCached(plain);
    EXPECT_EQ(plain, nullptr) << "no Cached property: freed";
}

TEST(HelperForms, IsFloatingMainForm)
{
    TForm main(nullptr);
    TForm other(nullptr);
    QWidget host;
    TForm docked(nullptr);
    // With a parent the form is no longer a window of its own, which is what makes the docked case
    // below.
    docked.setParent(&host);
    Screen().SetMainForm(nullptr);
    EXPECT_TRUE(IsFloatingMainForm(&other)) << "no main form";
    // Without a main form the answer is true for whatever is passed, even null.
    EXPECT_TRUE(IsFloatingMainForm(nullptr));
    Screen().SetMainForm(&main);
    EXPECT_TRUE(IsFloatingMainForm(&main));
    EXPECT_FALSE(IsFloatingMainForm(&other));
    Screen().SetMainForm(&docked);
    EXPECT_FALSE(IsFloatingMainForm(&docked)) << "the main form docked somewhere";
    // The main form is global and the forms here are locals, so it is reset before they go out of
    // scope.
    Screen().SetMainForm(nullptr);
}

// ---- Menus -----------------------------------------------------------------------------------

TEST(HelperMenus, BuildingCommands)
{
    TComponent owner(nullptr);
    TPopupMenu *menu = CreatePopupWithItems(&owner, 2);
    EXPECT_EQ(menu->Owner(), &owner);
    EXPECT_EQ(Captions(menu->Items()), (QStringList{"", ""}));
    int clicks = 0;
    // The flag true puts a separator in front of the command. Two blank items, then "-" and
    // "Open", then "Close" without one, then the explicit separator make the six captions below.
    TMenuItem *open =
        AddMenuCommand(QStringLiteral("Open"), menu, true, [&](TObject *) { ++clicks; });
    AddMenuCommand(QStringLiteral("Close"), menu, false, {});
    AddMenuSeparator(menu);
    EXPECT_EQ(Captions(menu->Items()), (QStringList{"", "", "-", "Open", "Close", "-"}));
    // Triggering the underlying action takes the path a user's click would take, so this checks
    // that the callback is really connected.
    open->Handle()->trigger();
    EXPECT_EQ(clicks, 1);

    // The returned items serve as parents in turn: "Recent" and "Older" go under "Open", and
    // "Deep" goes under "Recent", one level further down.
    TMenuItem *recent = AddSubmenuCommand(QStringLiteral("Recent"), open, {});
    AddSubmenuCommand(QStringLiteral("Older"), open, {});
    AddSubmenuCommand(QStringLiteral("Deep"), recent, {});
    // An index places the separator, here between "Recent" and "Older"; -1 appends it at the end.
    AddSeparatorItem(open, 1);
    AddSeparatorItem(open, -1);
    EXPECT_EQ(Captions(open), (QStringList{"Recent", "-", "Older", "-"}));
    // The Qt menu must follow the item tree, separators included: two commands and two separators
    // make 4 actions.
    EXPECT_EQ(open->SubMenu()->actions().size(), 4);

    // The item passed in stays enabled; what lies below it is disabled, down to "Deep" inside
    // "Recent".
    DisableSubItems(open);
    EXPECT_TRUE(open->Enabled());
    for (int i = 0; i < open->Count(); ++i) EXPECT_FALSE(open->Items(i)->Enabled());
    EXPECT_FALSE(recent->Items(0)->Enabled()) << "at any depth";
}

TEST(HelperMenus, IsUniqueCaption)
{
    TPopupMenu menu(nullptr);
    TMenuItem *a = AddMenuCommand(QStringLiteral("Print"), &menu, false, {});
    TMenuItem *b = AddMenuCommand(QStringLiteral("Export"), &menu, false, {});
    // The menu already contains the item being checked, so an item must not count as its own
    // duplicate.
    EXPECT_TRUE(IsUniqueCaption(&menu, a));
    // Differing just in case is enough for a clash, and both items then report it.
    b->SetCaption(QStringLiteral("PRINT"));
    EXPECT_FALSE(IsUniqueCaption(&menu, a));
    EXPECT_FALSE(IsUniqueCaption(&menu, b));
    // The item need not belong to the menu, so a caption can be tested before the item is added.
    TMenuItem loose(nullptr);
    loose.SetCaption(QStringLiteral("Save"));
    EXPECT_TRUE(IsUniqueCaption(&menu, &loose));
}

TEST(HelperMenus, InsertMenuAsSubmenu)
{
    TComponent owner(nullptr);
    auto *source = new TPopupMenu(&owner);
    auto *target = new TPopupMenu(&owner);
    // The source has no items yet, so the helper refuses and leaves the target untouched.
    EXPECT_FALSE(InsertMenuAsSubmenu(source, target, 0, QStringLiteral("Tools")));
    EXPECT_EQ(target->Items()->Count(), 0);

    int popups = 0, clicks = 0, executed = 0;
    source->OnPopup = [&](TObject *) { ++popups; };
    TMenuItem *plain =
        AddMenuCommand(QStringLiteral("&Sort"), source, false, [&](TObject *) { ++clicks; });
    plain->SetTag(4);
    plain->SetRadioItem(true);
    auto *action = new TAction(&owner);
    action->OnExecute = [&](TObject *) { ++executed; };
    TMenuItem *withAction = AddMenuCommand(QStringLiteral("Filter"), source, false, {});
    withAction->SetAction(action);
    // Set after the action, so the item ends up as "Filter" whatever SetAction did to its caption.
    withAction->SetCaption(QStringLiteral("Filter"));

    EXPECT_TRUE(InsertMenuAsSubmenu(source, target, 0, QStringLiteral("Tools")));
    EXPECT_EQ(Captions(target->Items()), QStringList{"Tools"}) << "no separator into an empty menu";
    AddMenuCommand(QStringLiteral("Last"), target, false, {});
    // Position 1 receives the separator and then "More", which lands at index 2 and pushes "Last"
    // from index 1 to 3.
    EXPECT_TRUE(InsertMenuAsSubmenu(source, target, 1, QStringLiteral("More")));
    EXPECT_EQ(Captions(target->Items()), (QStringList{"Tools", "-", "More", "Last"}));

    TMenuItem *sub = target->Items()->Items(0);
    sub->Handle()->trigger();
    EXPECT_EQ(popups, 1) << "the submenu item runs the source's popup event";
    ASSERT_EQ(Captions(sub), (QStringList{"&Sort", "Filter"}));
    const TMenuItem *sortCopy = sub->Items(0);
    // The submenu holds copies. Tag, radio mark and click handler are carried over, while the
    // action is the same object in both items, so running the copy executes the original action.
    EXPECT_NE(sortCopy, plain);
    EXPECT_EQ(sortCopy->Tag(), 4);
    EXPECT_TRUE(sortCopy->RadioItem());
    sub->Items(0)->Handle()->trigger();
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(sub->Items(1)->Action(), action);
    sub->Items(1)->Handle()->trigger();
    EXPECT_EQ(executed, 1);
    EXPECT_EQ(source->Items()->Count(), 2) << "the source keeps its items";
}

TEST(HelperMenus, MergeMenuItemsOnceWithSeparators)
{
    TComponent owner(nullptr);
    // The source is a bare item used as a container; its children are what gets merged.
    TMenuItem source(nullptr);
    for (const char *caption : {"Skip", "&Copy", "Paste"})
        AddSubmenuCommand(QString::fromLatin1(caption), &source, {});
    source.Items(1)->SetTag(11);
    source.Items(2)->SetImageIndex(3);
    TBitmap glyph;
    glyph.SetImage(Filled(16, 16, Qt::red));
    source.Items(1)->SetBitmap(&glyph);

    auto *menu = new TPopupMenu(&owner);
    for (const char *caption : {"Open", "Save", "Print", "Exit"})
        AddMenuCommand(QString::fromLatin1(caption), menu, false, {});
    // The three numbers are the first source item, how many to take, and the target position. Here
    // items 1 and 2 go in at position 1 with a separator on either side, so 4 items become 8.
    MergeMenuItems(&source, menu, 1, 2, 1);
    EXPECT_EQ(Captions(menu->Items()),
              (QStringList{"Open", "-", "&Copy", "Paste", "-", "Save", "Print", "Exit"}));
    const TMenuItem *copy = menu->Items()->Items(2);
    EXPECT_EQ(copy->Tag(), 11);
    EXPECT_FALSE(copy->Bitmap()->Empty());
    EXPECT_TRUE(copy->Bitmap()->Transparent());
    EXPECT_EQ(menu->Items()->Items(3)->ImageIndex(), 3);
    // Position 1 now holds the separator and "&Copy" follows it. The check must find the item
    // there, while "Paste", one place further on, does not count as merged at this position.
    EXPECT_TRUE(IsMenuMerged(source.Items(1), menu, 1));
    source.Items(1)->SetCaption(QStringLiteral("COPY"));
    EXPECT_TRUE(IsMenuMerged(source.Items(1), menu, 1)) << "accelerators and case are ignored";

    // The first item's caption has changed to "COPY" since the first merge, yet the merge is
    // recognised as done and adds nothing.
    MergeMenuItems(&source, menu, 1, 2, 1);
    EXPECT_EQ(menu->Items()->Count(), 8) << "merged once only";
    EXPECT_FALSE(IsMenuMerged(source.Items(2), menu, 1));
    EXPECT_FALSE(IsMenuMerged(source.Items(1), menu, 40)) << "no item there";

    auto *front = new TPopupMenu(&owner);
    AddMenuCommand(QStringLiteral("A"), front, false, {});
    AddMenuCommand(QStringLiteral("B"), front, false, {});
    // One item from index 0 goes to the front. It needs a separator after it, since "A" and "B"
    // follow.
    MergeMenuItems(&source, front, 0, 1, 0);
    EXPECT_EQ(Captions(front->Items()), (QStringList{"Skip", "-", "A", "B"}))
        << "position 0: no separator before";
    auto *tail = new TPopupMenu(&owner);
    AddMenuCommand(QStringLiteral("A"), tail, false, {});
    AddMenuCommand(QStringLiteral("-"), tail, false, {});
    AddMenuCommand(QStringLiteral("Z"), tail, false, {});
    // A count of 5 goes past the source's 3 items and takes just those that exist.
    MergeMenuItems(&source, tail, 0, 5, 1);
    EXPECT_EQ(Captions(tail->Items()), (QStringList{"A", "-", "Skip", "COPY", "Paste", "Z"}))
        << "an existing separator is used; none before the last item";
}

TEST(HelperMenus, PopupFromMenuItemsMovesTheItems)
{
    TComponent owner(nullptr);
    auto *images = new TImageList(&owner);
    TMenuItem holder(nullptr);
    // A holder without items yields no popup at all, so callers must be ready for null.
    EXPECT_EQ(PopupFromMenuItems(&holder, images, &owner), nullptr);
    TMenuItem *one = AddSubmenuCommand(QStringLiteral("One"), &holder, {});
    AddSubmenuCommand(QStringLiteral("Two"), &holder, {});
    TPopupMenu *popup = PopupFromMenuItems(&holder, images, &owner);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->Owner(), &owner);
    EXPECT_EQ(popup->Images(), images);
    // The items leave the holder, so it cannot be used to build a second popup. Their Qt actions
    // must move along with them, which the last check confirms.
    EXPECT_EQ(holder.Count(), 0);
    EXPECT_EQ(Captions(popup->Items()), (QStringList{"One", "Two"}));
    EXPECT_EQ(popup->Items()->Items(0), one) << "moved, not copied";
    EXPECT_EQ(popup->Handle()->actions().size(), 2);
}

// ---- Dialogs ---------------------------------------------------------------------------------

TEST(HelperDialogs, EditFontProp)
{
    TScriptedCommonDialogs dialogs;
    // The script changes just the height. The name must therefore come through from the font the
    // host passed to the dialog.
    dialogs.EditFont = [](TFont &font) { font.SetHeight(-20); };
    TLookHost host(nullptr);
    host.Font()->SetName(QStringLiteral("Arial"));
    dialogs.AcceptFont = false;
    EXPECT_FALSE(EditFontProp(&host));
    // The test never sets a height, so -11 is what the font started with; a refused dialog must
    // not disturb it.
    EXPECT_EQ(host.Font()->Height(), -11);
    EXPECT_EQ(dialogs.ShownFont.Name(), QStringLiteral("Arial"));
    dialogs.AcceptFont = true;
    EXPECT_TRUE(EditFontProp(&host));
    EXPECT_EQ(host.Font()->Height(), -20);
    EXPECT_EQ(host.Font()->Name(), QStringLiteral("Arial"));
    EXPECT_EQ(host.FontSets, 1) << "the setter hears of the change";
    EXPECT_FALSE(EditFontProp(&host, QStringLiteral("Missing")));
    EXPECT_FALSE(EditFontProp(&host, QStringLiteral("Color"))) << "not an object property";
    // Just the refused and the accepted run opened a dialog; the missing and the unsuitable
    // property are turned down before that.
    EXPECT_EQ(dialogs.FontRuns, 2);
}

TEST(HelperDialogs, EditColorProp)
{
    struct Case {
        bool accept;
        TColor expected;
    };
    for (const Case c : {Case{true, 0x336699}, Case{false, clWindow}}) {
        TScriptedCommonDialogs dialogs;
        dialogs.AcceptColor = c.accept;
        dialogs.ChosenColor = 0x336699;
        TLookHost host(nullptr);
        EXPECT_EQ(EditColorProp(&host), c.accept);
        EXPECT_EQ(host.Color, c.expected);
        // The dialog starts from the host's current colour whether or not the user then accepts.
        EXPECT_EQ(dialogs.ShownColor, clWindow);
    }
    TScriptedCommonDialogs dialogs;
    TLookHost host(nullptr);
    // A property that is not a colour is refused without opening the dialog, as the run count of 0
    // shows.
    EXPECT_FALSE(EditColorProp(&host, QStringLiteral("Font")));
    EXPECT_EQ(dialogs.ColorRuns, 0);
}

TEST(HelperDialogs, EditPictureInDialog)
{
    TBitmap bitmap;
    bitmap.SetImage(Filled(4, 4, Qt::green));
    // Has to come before the slot is created, since this checks the call with no factory
    // installed.
    EXPECT_FALSE(EditPictureInDialog(&bitmap, false)) << "no picture dialog installed";

    PictureScript script;
    PictureDialogSlot slot(script);
    script.Result = Filled(8, 8, Qt::blue);
    bool calledBack = false;
    TObject *callbackWith = nullptr;
    TComponent marker(nullptr);
    // The bitmap is 4 wide when the callback runs and 8 wide after the call. The callback receives
    // the object given as the last argument, not the edited bitmap.
    EXPECT_TRUE(EditPictureInDialog(
        &bitmap, false,
        [&](TObject *o) {
            calledBack = true;
            callbackWith = o;
            EXPECT_EQ(bitmap.Width(), 4) << "the callback runs before the result is assigned";
        },
        &marker));
    EXPECT_TRUE(script.BitmapMode) << "a bitmap is edited in bitmap mode";
    EXPECT_EQ(script.Shown.pixelColor(0, 0), QColor(Qt::green));
    EXPECT_TRUE(calledBack);
    EXPECT_EQ(callbackWith, &marker);
    EXPECT_EQ(bitmap.Width(), 8);
    EXPECT_EQ(bitmap.Image().pixelColor(0, 0), QColor(Qt::blue));

    script.Accept = false;
    EXPECT_FALSE(EditPictureInDialog(&bitmap, true));
    EXPECT_EQ(bitmap.Width(), 8);

    // The slot refers to this same variable, so assigning a fresh script resets the recorded state
    // without installing the factory again. That is why Made is 1 at the end although earlier
    // dialogs were built.
    script = PictureScript();
    script.Result = Filled(2, 2, Qt::red);
    TIcon icon;
    // The scripted result is held as a bitmap here, yet the icon must take over its image.
    EXPECT_TRUE(EditPictureInDialog(&icon, false));
    EXPECT_FALSE(script.BitmapMode);
    EXPECT_EQ(icon.Width(), 2);
    EXPECT_EQ(script.Made, 1);
}

TEST(HelperDialogs, EditPictureProp)
{
    TLookHost host(nullptr);
    const TPropInfo *glyph = GetPropInfo(&host, QStringLiteral("Glyph"));
    const TPropInfo *iconProp = GetPropInfo(&host, QStringLiteral("Icon"));
    ASSERT_TRUE(glyph && iconProp);
    EXPECT_FALSE(EditPictureProp(&host, glyph)) << "no picture dialog installed";

    PictureScript script;
    PictureDialogSlot slot(script);
    script.Result = Filled(6, 5, Qt::red);
    EXPECT_TRUE(EditPictureProp(&host, glyph));
    EXPECT_TRUE(script.BitmapMode);
    EXPECT_FALSE(script.IconMode);
    // The bitmap could be changed in place, but then the host would not learn of it; the count
    // proves the setter ran.
    EXPECT_EQ(host.GlyphSets, 1) << "through the property's setter";
    EXPECT_EQ(host.Glyph()->Width(), 6);

    script = PictureScript();
    script.Result = Filled(3, 3, Qt::blue);
    script.ResultIsIcon = true;
    EXPECT_TRUE(EditPictureProp(&host, iconProp));
    // The host's picture is still empty at this point, so icon mode cannot come from an image
    // already in it.
    EXPECT_TRUE(script.IconMode);
    EXPECT_FALSE(script.BitmapMode);
    ASSERT_NE(dynamic_cast<TIcon *>(host.Icon()->Graphic()), nullptr)
        << "the whole picture is assigned";
    EXPECT_EQ(host.Icon()->Width(), 3);

    // A fresh script accepts with a null result. Clearing is a change like any other: the helper
    // returns true and the glyph becomes empty.
    script = PictureScript(); // the user clears the glyph
    EXPECT_TRUE(EditPictureProp(&host, glyph));
    EXPECT_TRUE(host.Glyph()->Empty());

    script.Accept = false;
    // The glyph was just cleared, so it gets a 1 by 1 image to show that a refused dialog leaves
    // it alone.
    host.Glyph()->SetImage(Filled(1, 1, Qt::red));
    EXPECT_FALSE(EditPictureProp(&host, glyph));
    EXPECT_EQ(host.Glyph()->Width(), 1);
    EXPECT_FALSE(EditPictureProp(&host, GetPropInfo(&host, QStringLiteral("Font"))));
}
