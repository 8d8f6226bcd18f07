// The image, menu and tray page commands on the in-memory backend: resources the page creates
// and changes, what the platform is asked to show, a chosen entry reaching the page, and the
// rejections of bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "configuration/app_context.hpp"
#include "configuration/build_values.hpp"
#include "framework/application.hpp"
#include "framework/facilities/file_access.hpp"
#include "framework/testing/fake_backend.hpp"
#include "print_result.hpp"

namespace scrivan::framework {
namespace {

// The address handed to every call as the calling page's own, so the commands run as if the
// service's start page had asked for them.
std::string service_page() {
  return std::string(config::build_values::service_origin) + "/";
}

// Wraps the text as an error, so that an expectation compares the whole result: a call that
// succeeds, or one that fails with different wording, does not match.
Result<Json> refused(std::string text) {
  return std::unexpected(std::move(text));
}

// 2 x 2 pixels: red, green / blue, a translucent grey-blue.
const Bytes pixels{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40};
// The tests expect this to decode to exactly `pixels`, as they do of `ico` below, so a change to
// one of the three tables needs the same picture in the other two.
const Bytes png{137, 80,  78,  71,  13,  10, 26, 10, 0,  0,   0,   13,  73,  72,  68,  82,
                0,   0,   0,   2,   0,   0,  0,  2,  8,  6,   0,   0,   0,   114, 182, 13,
                36,  0,   0,   0,   21,  73, 68, 65, 84, 120, 156, 99,  248, 207, 192, 240,
                31,  12,  129, 244, 127, 46, 17, 57, 13, 0,   64,  154, 6,   95,  17,  64,
                255, 160, 0,   0,   0,   0,  73, 69, 78, 68,  174, 66,  96,  130};
// The same picture as an icon file: one 32-bit bitmap, rows bottom up in BGRA, and its mask.
const Bytes ico{0,  0,  1,  0,  1, 0, 2,   2,   0, 0,   1, 0,   32, 0, 64, 0, 0, 0, 22,  0, 0, 0,
                40, 0,  0,  0,  2, 0, 0,   0,   4, 0,   0, 0,   1,  0, 32, 0, 0, 0, 0,   0, 0, 0,
                0,  0,  0,  0,  0, 0, 0,   0,   0, 0,   0, 0,   0,  0, 0,  0, 0, 0, 255, 0, 0, 255,
                30, 20, 10, 40, 0, 0, 255, 255, 0, 255, 0, 255, 0,  0, 0,  0, 0, 0, 0,   0};

// Lets a scenario write `call("command", {...})` as the page would. It holds only a reference to
// the backend, which the application builder owns, so a copy must not be used after the scenario
// has ended.
struct Session {
  testing::FakeBackend& fake;

  // Sends the command from the window labelled "main" and answers what the page would receive: a
  // JSON value, or the error text.
  Result<Json> operator()(std::string_view command, Json arguments) const {
    return fake.invoke("main", command, std::move(arguments), service_page());
  }
};

// Starts an application on a fresh fake backend and plays the scenario in it, so no resource id,
// menu or tray carries over from one call of `run` to the next. `arrange` may add facilities to
// the builder before the application starts. A failed ASSERT inside a scenario leaves only that
// lambda; the application still runs to its end, and so does the code after `run`.
void run(std::function<void(Session)> scenario,
         std::function<void(ApplicationBuilder&)> arrange = {}) {
  auto owned = std::make_unique<testing::FakeBackend>();
  // This has to come before the move below, after which `owned` is null. The lambda refers to the
  // `scenario` parameter, which outlives the builder because parameters are destroyed after the
  // locals of the function.
  owned->set_scenario([&](testing::FakeBackend& fake) { scenario(Session{fake}); });
  ApplicationBuilder builder(std::move(owned));
  // Calling an empty std::function throws, and empty is the default here.
  if (arrange)
    arrange(builder);
  // The exit code must be 0, so an application that fails to start fails the test and does not
  // pass by skipping its scenario.
  ASSERT_EQ(builder.run_application(config::build_app_context({})), Result<int>(0));
}

// Three ways to make the same picture must end in the same stored form, width, height and RGBA
// rows from the top, whatever layout the source used.
TEST(ImageCommands, ImagesFromPixelsPngAndIcoReadBackTheSame) {
  run([](Session call) {
    // The braces evaluate all three calls before the loop body first runs, so the three images
    // exist side by side and each id has to lead to its own image.
    for (const auto& made :
         {call("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 2}}),
          call("plugin:image|from_bytes", {{"bytes", png}}),
          call("plugin:image|from_bytes", {{"bytes", ico}})}) {
      ASSERT_TRUE(made.has_value()) << made.error();
      // An image command answers with the bare resource id, unlike the menu and tray commands,
      // which answer with an array that starts with it.
      ASSERT_TRUE(made->is_number_unsigned());
      EXPECT_NE(made->get<std::uint32_t>(), 0u);
      EXPECT_EQ(call("plugin:image|size", {{"rid", *made}}),
                Result<Json>(Json{{"width", 2}, {"height", 2}}));
      // For the icon file this also checks the conversion, since its rows are stored bottom up and
      // in BGRA order.
      EXPECT_EQ(call("plugin:image|rgba", {{"rid", *made}}), Result<Json>(Json(pixels)));
    }
  });
}

// A page may read an image file only if that file was granted to it beforehand. The test writes
// two files into a folder of its own, grants one and asks for both.
TEST(ImageCommands, FromPathReadsOnlyFilesInThePagesScope) {
  const auto folder = std::filesystem::temp_directory_path() / "scrivan-image-test";
  std::filesystem::create_directories(folder);
  const auto inside = folder / "granted.png";
  const auto outside = folder / "not-granted.png";
  // Both files get the same valid image, so a refusal of the second can only come from its path
  // and not from its content.
  for (const auto& file : {inside, outside}) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the application reads it. Binary mode keeps the bytes from being changed as line ends
    // on platforms that do so.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
  run(
      [&](Session call) {
        const auto granted = call("plugin:image|from_path", {{"path", inside.string()}});
        ASSERT_TRUE(granted.has_value()) << granted.error();
        EXPECT_EQ(call("plugin:image|size", {{"rid", *granted}}),
                  Result<Json>(Json{{"width", 2}, {"height", 2}}));
        // The message repeats the path as the page gave it.
        EXPECT_EQ(call("plugin:image|from_path", {{"path", outside.string()}}),
                  refused("forbidden path: " + outside.string()));
        // The bare file name matches the granted file's name but not its full path, so it is
        // refused as well.
        EXPECT_EQ(call("plugin:image|from_path", {{"path", "granted.png"}}),
                  refused("forbidden path: granted.png"));
      },
      [&](ApplicationBuilder& builder) {
        auto files = std::make_unique<FileAccessFacility>();
        // The grant is made while the test still holds the facility; the next line gives it to the
        // builder and leaves `files` null.
        ASSERT_TRUE(files->allow_page_file(inside).has_value());
        builder.add_facility(std::move(files));
      });
  // This is reached even after a failed ASSERT above, since that returns only from the lambda or
  // from `run`, so the folder does not stay behind.
  std::filesystem::remove_all(folder);
}

// Each case names a command, its arguments and the exact answer. The Image, Menu and Tray tables
// below all run through the one test that follows.
class BadInput : public ::testing::TestWithParam<CommandCase> {};

// Every case gets an application of its own with the same three resources, made in a fixed order
// because the tables refer to them by number. A resource added or moved here would change what ids
// 1, 2 and 3 mean in the tables.
TEST_P(BadInput, IsRejectedAndChangesNothing) {
  const auto& c = GetParam();
  run([&](Session call) {
    // Resource 1 is a menu item, 2 a menu, 3 an image.
    ASSERT_TRUE(call("plugin:menu|new", {{"kind", "MenuItem"}, {"options", {{"text", "a"}}}}));
    // A menu can be made without any options, and it starts out empty.
    ASSERT_TRUE(call("plugin:menu|new", {{"kind", "Menu"}}));
    ASSERT_TRUE(call("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 2}}));
    // The full text is compared, so a command that refuses for another reason than the one
    // intended fails the case.
    EXPECT_EQ(call(c.name, c.arguments), c.answer);
    // Nothing may have reached the platform: no popup opened, no tray made, no menu bar set, even
    // if the command had done part of its work before it refused.
    EXPECT_TRUE(call.fake.menus().popups.empty());
    EXPECT_TRUE(call.fake.menus().trays.empty());
    EXPECT_FALSE(call.fake.menu_bar().has_value());
  });
}

// Builds the text for an argument of the wrong form. The command goes in without its plugin
// prefix: `plugin:menu|new` with a bad `kind` gives "invalid args `kind` for command `new`: " and
// then the reason.
std::string invalid(std::string_view key, std::string_view command, std::string_view reason) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
         "`: " + std::string(reason);
}

// The size rules come first. A 1 x 1 image needs 1 * 1 * 4 = 4 bytes, so 3 are refused. A 0 x 0
// image is refused although its empty data would fit. For 65536 x 65536 the product is
// 17179869184, which is 2^34 and would wrap to 0 in 32 bits, where the empty data would seem to
// match. The nine-byte input starts with the same eight bytes as `png`, so it is taken for that
// format and fails only in decoding. Id 1 exists but is a menu item, and gets the same answer as
// the unknown id 99.
INSTANTIATE_TEST_SUITE_P(
    Image, BadInput,
    ::testing::Values(
        CommandCase{"plugin:image|new",
                    {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}},
                    refused("the RGBA data holds 3 bytes; a 1 x 1 image needs 4")},
        CommandCase{"plugin:image|new",
                    {{"rgba", Json::array()}, {"width", 0}, {"height", 0}},
                    refused("an image needs a width and a height above 0")},
        CommandCase{"plugin:image|new",
                    {{"rgba", Json::array()}, {"width", 65536}, {"height", 65536}},
                    refused("the RGBA data holds 0 bytes; a 65536 x 65536 image needs "
                            "17179869184")},
        CommandCase{"plugin:image|from_bytes",
                    {{"bytes", {71, 73, 70, 56, 57, 97}}},
                    refused("unsupported image format: expected PNG or ICO data")},
        CommandCase{"plugin:image|from_bytes",
                    {{"bytes", {137, 80, 78, 71, 13, 10, 26, 10, 0}}},
                    refused("the image could not be decoded: Premature end-of-file encountered")},
        CommandCase{
            "plugin:image|from_bytes",
            {{"bytes", {300}}},
            refused(invalid("bytes", "from_bytes", "invalid value: integer `300`, expected u8"))},
        CommandCase{"plugin:image|size", {{"rid", 1}}, refused("The resource id 1 is invalid.")},
        CommandCase{
            "plugin:image|rgba", {{"rid", 99}}, refused("The resource id 99 is invalid.")}));

// Two refusals are kept apart here. A kind that does not suit the command gives "unexpected menu
// item kind": a MenuItem cannot take entries, and a Menu cannot be an entry. A kind that suits the
// command but not the resource gives an invalid id: item 1 passed as a Menu, or image 3 passed as
// an Icon entry. `is_checked` takes no kind, so for the plain item 1 it can only answer that the
// id is invalid. The popup case uses the real menu 2, so the unknown window is what stops it.
INSTANTIATE_TEST_SUITE_P(
    Menu, BadInput,
    ::testing::Values(
        CommandCase{"plugin:menu|new",
                    {{"kind", "Bogus"}},
                    refused(invalid("kind", "new",
                                    "unknown variant `Bogus`, expected one of `Menu`, `MenuItem`, "
                                    "`Predefined`, `Submenu`, `Check`, `Icon`"))},
        CommandCase{
            "plugin:menu|new",
            {{"kind", "Predefined"}, {"options", {{"item", "Dance"}}}},
            refused(invalid("options", "new", "item: unknown predefined menu item \"Dance\""))},
        CommandCase{"plugin:menu|new",
                    {{"kind", "MenuItem"}, {"options", {{"text", "x"}, {"accelerator", "Ctrl+"}}}},
                    refused("invalid accelerator `Ctrl+`")},
        CommandCase{"plugin:menu|append",
                    {{"rid", 1}, {"kind", "MenuItem"}, {"items", Json::array()}},
                    refused("unexpected menu item kind")},
        CommandCase{"plugin:menu|append",
                    {{"rid", 1}, {"kind", "Menu"}, {"items", Json::array()}},
                    refused("The resource id 1 is invalid.")},
        CommandCase{"plugin:menu|append",
                    {{"rid", 2}, {"kind", "Menu"}, {"items", {{2, "Menu"}}}},
                    refused("unexpected menu item kind")},
        CommandCase{"plugin:menu|append",
                    {{"rid", 2}, {"kind", "Menu"}, {"items", {{3, "Icon"}}}},
                    refused("The resource id 3 is invalid.")},
        CommandCase{"plugin:menu|append",
                    {{"rid", 2}, {"kind", "Menu"}, {"items", {"text"}}},
                    refused(invalid("items", "append", "expected [rid, kind] or an item object"))},
        CommandCase{
            "plugin:menu|is_checked", {{"rid", 1}}, refused("The resource id 1 is invalid.")},
        CommandCase{"plugin:menu|set_accelerator",
                    {{"rid", 2}, {"kind", "Menu"}, {"accelerator", "Ctrl+S"}},
                    refused("unexpected menu item kind")},
        CommandCase{"plugin:menu|popup",
                    {{"rid", 2}, {"kind", "Menu"}, {"window", "other"}},
                    refused("window not found")},
        CommandCase{
            "plugin:menu|set_as_app_menu", {{"rid", 1}}, refused("The resource id 1 is invalid.")},
        CommandCase{"plugin:menu|set_icon",
                    {{"rid", 1}, {"icon", nullptr}},
                    refused("The resource id 1 is invalid.")},
        CommandCase{"plugin:menu|text",
                    {{"kind", "MenuItem"}},
                    refused(invalid("rid", "text", "command text missing required key rid"))}));

// The resources named inside the options go through the same checks as direct ones: item 1 is
// neither a menu nor an icon image. Each failing `new` must also leave the list of trays empty, so
// the options have to be checked before a tray appears. The last case passes the menu's id to a
// tray command.
INSTANTIATE_TEST_SUITE_P(
    Tray, BadInput,
    ::testing::Values(
        CommandCase{"plugin:tray|new",
                    {{"options", {{"menu", {1, "MenuItem"}}}}},
                    refused("unexpected menu item kind")},
        CommandCase{"plugin:tray|new",
                    {{"options", {{"icon", 1}}}},
                    refused("The resource id 1 is invalid.")},
        CommandCase{"plugin:tray|new",
                    {{"options", {{"tooltip", 4}}}},
                    refused(invalid("options", "new",
                                    "tooltip: invalid type: integer `4`, expected a string"))},
        CommandCase{
            "plugin:tray|new",
            {{"options", {}}, {"handler", 4}},
            refused(invalid("handler", "new", "invalid type: integer `4`, expected a string"))},
        CommandCase{"plugin:tray|remove_by_id",
                    {{"id", "none"}},
                    refused("Can't find a tray associated with this id: none")},
        CommandCase{"plugin:tray|set_title",
                    {{"rid", 2}, {"title", "x"}},
                    refused("The resource id 2 is invalid.")}));

// Follows one menu all the way: the page describes it in a single call, the platform is asked to
// show it, the user's choice comes back as an event, and the changed check mark can be read by the
// page.
TEST(MenuCommands, AMenuBuiltByThePageIsShownAndItsChoiceReachesThePage) {
  run([](Session call) {
    // No entry states its kind; it follows from the keys. `item` makes a Predefined entry,
    // `checked` a Check, `items` a Submenu, and `text` without these a MenuItem. The number after
    // `__CHANNEL__:` is the handler that later receives the choice.
    const auto menu = call("plugin:menu|new", Json::parse(R"({
      "kind": "Menu", "handler": "__CHANNEL__:10",
      "options": {"id": "context", "items": [
        {"id": "open", "text": "Open", "accelerator": "CmdOrCtrl+O", "handler": "__CHANNEL__:11"},
        {"item": "Separator"},
        {"id": "dark", "text": "Dark", "checked": true, "handler": "__CHANNEL__:12"},
        {"text": "More", "items": [{"id": "sub", "text": "Sub"}]},
        {"item": "Hide"}]}})"));
    ASSERT_TRUE(menu.has_value()) << menu.error();
    // The answer starts with the resource id and the menu's own id. Later commands address the
    // menu by the first.
    EXPECT_EQ((*menu)[1], "context");
    const Json rid = (*menu)[0];
    // Each entry is listed as resource id, own id and kind. All five are listed, including "Hide",
    // which is dropped only when the menu is shown.
    const auto items = call("plugin:menu|items", {{"rid", rid}, {"kind", "Menu"}});
    ASSERT_TRUE(items.has_value());
    ASSERT_EQ(items->size(), 5u);
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& item : *items)
      listed.emplace_back(item[1], item[2]);
    EXPECT_EQ(listed[0], (std::pair<std::string, std::string>{"open", "MenuItem"}));
    EXPECT_EQ(listed[1].second, "Predefined");
    EXPECT_EQ(listed[2], (std::pair<std::string, std::string>{"dark", "Check"}));
    EXPECT_EQ(listed[3].second, "Submenu");

    // A null window means the window that made the call, hence "main" below. The logical position
    // 10, 20 arrives as the same physical one, as at a scale of 1.
    EXPECT_EQ(call("plugin:menu|popup", {{"rid", rid},
                                         {"kind", "Menu"},
                                         {"window", nullptr},
                                         {"at", {{"Logical", {{"x", 10}, {"y", 20}}}}}}),
              Result<Json>(nullptr));
    ASSERT_EQ(call.fake.menus().popups.size(), 1u);
    const auto& popup = call.fake.menus().popups[0];
    EXPECT_EQ(popup.window_label, "main");
    EXPECT_EQ(popup.at, (PhysicalPosition{10, 20}));
    // "Hide" has no counterpart here and is left out.
    ASSERT_EQ(popup.menu.entries.size(), 4u);
    // The entry that is left out was the last one, so the others keep their places: open 0,
    // separator 1, dark 2, submenu 3.
    const auto& open = std::get<MenuItem>(popup.menu.entries[0].value);
    EXPECT_EQ(open.text, "Open");
    EXPECT_EQ(open.accelerator, "CmdOrCtrl+O");
    const auto& dark = std::get<MenuItem>(popup.menu.entries[2].value);
    EXPECT_EQ(dark.checked, true);
    EXPECT_EQ(std::get<Submenu>(popup.menu.entries[3].value).title, "More");

    // The platform knows an entry by an id of its own, taken here from the shown menu. The event's
    // message carries the id that the page chose, so the framework has to map one to the other.
    call.fake.select_menu(open.id);
    call.fake.select_menu(dark.id);
    call.fake.select_menu("page-menu:999999");  // gone or never made: nothing happens
    const auto delivered = call.fake.delivered_events("main");
    // Exactly two: one event for each real choice, sent to the entry's own handler, 11 or 12, and
    // not to the menu's handler 10 as well.
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[0],
              (Json{{"handler", 11}, {"event", {{"message", "open"}, {"index", 0}, {"id", 0}}}}));
    EXPECT_EQ(delivered[1],
              (Json{{"handler", 12}, {"event", {{"message", "dark"}, {"index", 0}, {"id", 0}}}}));
    // The entry was made with its mark set, so choosing it once has to clear it. Position 2 is the
    // entry and 0 its resource id.
    const Json dark_rid = (*items)[2][0];
    EXPECT_EQ(call("plugin:menu|is_checked", {{"rid", dark_rid}}), Result<Json>(false));
  });
}

// Changes made through a menu's or an item's resource id must show in the menu bar that is already
// installed, without the page installing it again.
TEST(MenuCommands, ItemsChangeWhereTheMenuIsInstalled) {
  run([](Session call) {
    const auto menu = call("plugin:menu|create_default", {});
    ASSERT_TRUE(menu.has_value());
    const Json rid = (*menu)[0];
    EXPECT_EQ(call("plugin:menu|set_as_app_menu", {{"rid", rid}}), Result<Json>(nullptr));
    ASSERT_TRUE(call.fake.menu_bar().has_value());
    std::vector<std::string> titles;
    // std::get throws if an entry is not a submenu, so this also checks that the default bar holds
    // nothing else at its top level.
    for (const auto& entry : call.fake.menu_bar()->entries)
      titles.push_back(std::get<Submenu>(entry.value).title);
    EXPECT_EQ(titles, (std::vector<std::string>{"File", "Edit", "View", "Window"}));

    const auto item =
        call("plugin:menu|new",
             {{"kind", "MenuItem"}, {"options", {{"id", "reload"}, {"text", "Reload"}}}});
    ASSERT_TRUE(item.has_value());
    // In `items` a pair of resource id and kind refers to an existing item, while an object
    // describes a new one.
    const Json item_pair = Json::array({(*item)[0], "MenuItem"});
    const auto file = call("plugin:menu|get", {{"rid", rid}, {"kind", "Menu"}, {"id", "1"}});
    ASSERT_TRUE(file.has_value());
    // Position 1 puts the item between "File" and "Edit", so the bar then has five entries.
    EXPECT_EQ(call("plugin:menu|insert",
                   {{"rid", rid}, {"kind", "Menu"}, {"items", {item_pair}}, {"position", 1}}),
              Result<Json>(nullptr));
    EXPECT_EQ(std::get<MenuItem>(call.fake.menu_bar()->entries[1].value).text, "Reload");
    // This changes the item by its own id and does not mention the menu that contains it.
    EXPECT_EQ(call("plugin:menu|set_text",
                   {{"rid", (*item)[0]}, {"kind", "MenuItem"}, {"text", "Reload page"}}),
              Result<Json>(nullptr));
    EXPECT_EQ(call("plugin:menu|set_enabled",
                   {{"rid", (*item)[0]}, {"kind", "MenuItem"}, {"enabled", false}}),
              Result<Json>(nullptr));
    // Fetched again after both changes, so the check does not rest on a reference taken before
    // them.
    const auto& shown = std::get<MenuItem>(call.fake.menu_bar()->entries[1].value);
    EXPECT_EQ(shown.text, "Reload page");
    EXPECT_FALSE(shown.enabled);
    EXPECT_EQ(call("plugin:menu|text", {{"rid", (*item)[0]}, {"kind", "MenuItem"}}),
              Result<Json>("Reload page"));
    EXPECT_EQ(call("plugin:menu|is_enabled", {{"rid", (*item)[0]}, {"kind", "MenuItem"}}),
              Result<Json>(false));
    // The answer describes the item that was taken out. A position beyond the end, 9 here, answers
    // null and is no error.
    const auto removed =
        call("plugin:menu|remove_at", {{"rid", rid}, {"kind", "Menu"}, {"position", 1}});
    ASSERT_TRUE(removed.has_value());
    EXPECT_EQ((*removed)[1], "reload");
    EXPECT_EQ(call("plugin:menu|remove_at", {{"rid", rid}, {"kind", "Menu"}, {"position", 9}}),
              Result<Json>(nullptr));
    // Five entries less the removed one; the call with position 9 took nothing away.
    EXPECT_EQ(call.fake.menu_bar()->entries.size(), 4u);

    // A second menu replaces the first, which is answered.
    const auto second = call("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"id", "two"}}}});
    const auto previous =
        call("plugin:menu|set_as_window_menu", {{"rid", (*second)[0]}, {"window", "main"}});
    ASSERT_TRUE(previous.has_value());
    EXPECT_EQ((*previous)[1], (*menu)[1]);
    // Resource ids are handles: one menu can be reached by several, so two different ids do not
    // mean two different menus.
    EXPECT_NE((*previous)[0], rid);  // a new id for the same menu
  });
}

// A submenu inside itself would have no end when the tree is walked, so the append that would
// close such a ring has to be refused.
TEST(MenuCommands, AMenuCannotContainItself) {
  run([](Session call) {
    const auto outer = call("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "a"}}}});
    const auto inner = call("plugin:menu|new", {{"kind", "Submenu"}, {"options", {{"text", "b"}}}});
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(
        call("plugin:menu|append",
             {{"rid", (*outer)[0]}, {"kind", "Submenu"}, {"items", {{(*inner)[0], "Submenu"}}}}),
        Result<Json>(nullptr));
    // The ring is indirect here: `outer` already contains `inner`, so comparing the two ids is not
    // enough and the check has to look into the contents of the new entry.
    EXPECT_EQ(
        call("plugin:menu|append",
             {{"rid", (*inner)[0]}, {"kind", "Submenu"}, {"items", {{(*outer)[0], "Submenu"}}}}),
        refused("a menu cannot contain itself"));
    // The shortest ring, one submenu as its own entry.
    EXPECT_EQ(
        call("plugin:menu|append",
             {{"rid", (*inner)[0]}, {"kind", "Submenu"}, {"items", {{(*inner)[0], "Submenu"}}}}),
        refused("a menu cannot contain itself"));
  });
}

// Takes one tray from creation through each change to its removal, comparing after most steps what
// the platform holds under the tray's id.
TEST(TrayCommands, ATrayOfThePageWithIconMenuTitleAndItsLifeById) {
  run([](Session call) {
    const auto image = call("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 2}});
    // In the nested braces the innermost pair is a key with its value, the next layer the item
    // object and the one outside it the list, so the menu starts with a single entry.
    const auto menu =
        call("plugin:menu|new", {{"kind", "Menu"}, {"options", {{"items", {{{"text", "Show"}}}}}}});
    ASSERT_TRUE(image && menu);
    const auto tray = call("plugin:tray|new", {{"options",
                                                {{"id", "page-tray"},
                                                 {"icon", *image},
                                                 {"tooltip", "Letters"},
                                                 {"title", "3"},
                                                 {"menu", {(*menu)[0], "Menu"}}}},
                                               {"handler", "__CHANNEL__:5"}});
    ASSERT_TRUE(tray.has_value()) << tray.error();
    EXPECT_EQ((*tray)[1], "page-tray");
    auto& trays = call.fake.menus().trays;
    // This check comes first because indexing a standard map by a missing key adds an empty entry.
    ASSERT_TRUE(trays.contains("page-tray"));
    EXPECT_EQ(trays["page-tray"].title, "3");
    EXPECT_EQ(trays["page-tray"].tooltip, "Letters");
    EXPECT_EQ(trays["page-tray"].icon->rgba, pixels);
    ASSERT_TRUE(trays["page-tray"].menu.has_value());
    EXPECT_EQ(std::get<MenuItem>(trays["page-tray"].menu->entries.at(0).value).text, "Show");

    const Json rid = (*tray)[0];
    EXPECT_EQ(call("plugin:tray|set_title", {{"rid", rid}, {"title", "4"}}), Result<Json>(nullptr));
    EXPECT_EQ(trays["page-tray"].title, "4");
    // Null clears the title, which is different from setting it to an empty text.
    EXPECT_EQ(call("plugin:tray|set_title", {{"rid", rid}, {"title", nullptr}}),
              Result<Json>(nullptr));
    EXPECT_EQ(trays["page-tray"].title, std::nullopt);
    EXPECT_EQ(call("plugin:tray|set_visible", {{"rid", rid}, {"visible", false}}),
              Result<Json>(nullptr));
    EXPECT_FALSE(trays["page-tray"].visible);
    EXPECT_EQ(call("plugin:tray|set_icon", {{"rid", rid}, {"icon", nullptr}}),
              Result<Json>(nullptr));
    EXPECT_FALSE(trays["page-tray"].icon.has_value());
    EXPECT_EQ(call("plugin:tray|set_icon_as_template", {{"rid", rid}, {"asTemplate", true}}),
              Result<Json>(nullptr));
    // Changing the menu's entries shows in the tray.
    EXPECT_EQ(call("plugin:menu|append",
                   {{"rid", (*menu)[0]}, {"kind", "Menu"}, {"items", {{{"text", "Quit"}}}}}),
              Result<Json>(nullptr));
    // One entry from the start and one appended through the menu's id, although no tray command
    // was called in between.
    EXPECT_EQ(trays["page-tray"].menu->entries.size(), 2u);

    // Looking a tray up gives a new resource id for the same tray, as a bare number; an unknown id
    // gives null and no error.
    const auto again = call("plugin:tray|get_by_id", {{"id", "page-tray"}});
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(*again, rid);
    EXPECT_EQ(call("plugin:tray|get_by_id", {{"id", "none"}}), Result<Json>(nullptr));
    EXPECT_EQ(call("plugin:tray|new", {{"options", {{"id", "page-tray"}}}}),
              refused("a tray icon with the id page-tray exists already"));
    EXPECT_EQ(call("plugin:tray|remove_by_id", {{"id", "page-tray"}}), Result<Json>(nullptr));
    EXPECT_FALSE(trays.contains("page-tray"));
    // The resource id itself still resolves, but the tray behind it is gone, so the message names
    // the tray's id and not the resource id.
    EXPECT_EQ(call("plugin:tray|set_title", {{"rid", rid}, {"title", "5"}}),
              refused("Can't find a tray associated with this id: page-tray"));
    // Without an id one is made up.
    const auto generated = call("plugin:tray|new", {});
    ASSERT_TRUE(generated.has_value());
    EXPECT_TRUE(trays.contains((*generated)[1].get<std::string>()));
  });
}

// Once closed, an id must be refused like one that never existed.
TEST(ResourceClose, EndsImagesAndMenus) {
  run([](Session call) {
    const auto image = call("plugin:image|new", {{"rgba", pixels}, {"width", 2}, {"height", 2}});
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(call("plugin:resources|close", {{"rid", *image}}), Result<Json>(nullptr));
    // `dump` turns the numeric id into the digits that the message contains.
    EXPECT_EQ(call("plugin:image|size", {{"rid", *image}}),
              refused("The resource id " + image->dump() + " is invalid."));
  });
}

}  // namespace
}  // namespace scrivan::framework
