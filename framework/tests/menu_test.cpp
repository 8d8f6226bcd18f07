/*
 * Checks how menus are reduced to what the platform can show, how accelerator texts are parsed,
 * and how selections, quitting and tray titles travel through the application. The first two are
 * plain function calls. The others run inside TestApp with a fake backend, which plays the user by
 * choosing entries and records what the framework asked of it. No event loop turns by itself
 * there, so a test that depends on posted tasks has to run them.
 */
#include "framework/menu.hpp"

#include <gtest/gtest.h>

#include <future>

#include "framework/tray.hpp"
#include "print_result.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

// The id doubles as the label. Without an accelerator there is nothing to parse that could be
// refused.
MenuEntry item(std::string id) {
  return *make_menu_item(id, id, true, std::nullopt);
}
MenuEntry standard(StandardItemKind kind) {
  return standard_menu_item(kind);
}

// A compact picture of a menu: ids, standard kinds as numbers, submenus in brackets.
std::string shape(const std::vector<MenuEntry>& entries) {
  // Every entry is followed by a space, also inside brackets, so a submenu holding only print
  // gives "[print ] ". Submenu titles are left out.
  std::string text;
  for (const auto& entry : entries) {
    if (const auto* own = std::get_if<MenuItem>(&entry.value))
      text += own->id + " ";
    else if (const auto* kind = std::get_if<StandardMenuItem>(&entry.value))
      text += kind->kind == StandardItemKind::Separator
                  ? std::string("- ")
                  : "#" + std::to_string(static_cast<int>(kind->kind)) + " ";
    else
      text += "[" + shape(std::get<Submenu>(entry.value).entries) + "] ";
  }
  return text;
}

TEST(PlatformMenu, LeavesOutEntriesWithoutCounterpartAndTidiesSeparators) {
  using K = StandardItemKind;
  auto first = *make_submenu("Scrivan", true,
                             {standard(K::About), standard(K::Separator), standard(K::Services),
                              standard(K::Separator), standard(K::Hide), standard(K::HideOthers),
                              standard(K::ShowAll), standard(K::Separator), standard(K::Quit)});
  // Covers separators at the start, at the end and doubled: of the four only the one between a and
  // b remains. In the first menu the doubles arise only once the entries without counterpart are
  // gone, so tidying has to come after removal.
  auto edge = *make_submenu("Edge", true,
                            {standard(K::Separator), item("a"), standard(K::Separator),
                             standard(K::Separator), item("b"), standard(K::Separator)});
  auto menu = *make_menu({first, edge});
  const auto shown = platform_menu(menu);
  EXPECT_EQ(shape(shown.entries), "[#0 - #5 ] [a - b ] ");
}

struct AcceleratorCase {
  std::string text;
  // Empty when the text must be refused. The flags stand for Ctrl or CmdOrCtrl, Shift, Alt and
  // Super, in that order, followed by the key.
  std::optional<Accelerator> expected;
};

class Accelerators : public ::testing::TestWithParam<AcceleratorCase> {};

TEST_P(Accelerators, ParseOrRefuse) {
  const auto parsed = parse_accelerator(GetParam().text);
  if (GetParam().expected) {
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(*parsed, *GetParam().expected);
  } else {
    // The error quotes the whole text, not just the part that failed, and make_menu_item must
    // refuse the same text.
    EXPECT_EQ(parsed.error(), "invalid accelerator `" + GetParam().text + "`");
    EXPECT_FALSE(make_menu_item("x", "X", true, GetParam().text));
  }
}

// A lowercase letter is stored in upper case, so CmdOrCtrl+r gives R. The plus key is spelled out
// because the sign itself separates the parts. Refused are a missing key, an unknown modifier, F25
// and the empty text.
INSTANTIATE_TEST_SUITE_P(
    Table, Accelerators,
    ::testing::Values(AcceleratorCase{"CmdOrCtrl+P", Accelerator{true, false, false, false, "P"}},
                      AcceleratorCase{"CmdOrCtrl+r", Accelerator{true, false, false, false, "R"}},
                      AcceleratorCase{"Ctrl+Shift+F4", Accelerator{true, true, false, false, "F4"}},
                      AcceleratorCase{"Alt+Plus", Accelerator{false, false, true, false, "Plus"}},
                      AcceleratorCase{"Super+1", Accelerator{false, false, false, true, "1"}},
                      AcceleratorCase{"CmdOrCtrl+", std::nullopt},
                      AcceleratorCase{"Hyper+P", std::nullopt},
                      AcceleratorCase{"CmdOrCtrl+F25", std::nullopt},
                      AcceleratorCase{"", std::nullopt}));

// There is no routing by origin: an id chosen in the menu bar also reaches the tray's handler and
// the other way round, the menu handler first. Ids should therefore differ across all menus, and a
// handler must ignore those it does not know.
TEST(Menus, SelectionsReachEveryHandlerWithTheId) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    const auto handle = fake.application();
    std::vector<std::string> seen;
    ASSERT_TRUE(
        set_application_menu(handle, *make_menu({*make_submenu("File", true, {item("print")})})));
    set_menu_handler(handle, [&](const ApplicationHandle&, std::string_view id) {
      seen.push_back("menu:" + std::string(id));
    });
    TrayIconSpec spec{"scrivan-tray",
                      *make_menu({item("tray_open")}),
                      true,
                      "Scrivan",
                      std::nullopt,
                      [&](const ApplicationHandle&, std::string_view id) {
                        seen.push_back("tray:" + std::string(id));
                      }};
    ASSERT_TRUE(build_tray_icon(handle, std::move(spec)));
    fake.select_menu("print");
    fake.select_menu("tray_open");
    EXPECT_EQ(seen, (std::vector<std::string>{"menu:print", "tray:print", "menu:tray_open",
                                              "tray:tray_open"}));
    // Checked first because the next line dereferences it.
    ASSERT_TRUE(fake.menu_bar());
    EXPECT_EQ(shape(fake.menu_bar()->entries), "[print ] ");
  });
}

TEST(Menus, StandardQuitEndsTheApplicationWithZero) {
  test::TestApp app;
  EXPECT_EQ(app.run([](testing::FakeBackend& fake) { fake.choose_quit(); }), 0);
  EXPECT_EQ(app.fake->exit_code(), 0);
}

TEST(Tray, TitlesAreSetClearedAndFoundByIdFromAnyThread) {
  test::TestApp app;
  app.run([](testing::FakeBackend& fake) {
    const auto handle = fake.application();
    ASSERT_TRUE(build_tray_icon(
        handle,
        TrayIconSpec{"scrivan-tray", {}, true, "Scrivan", RgbaImage{1, 1, {1, 2, 3, 4}}, nullptr}));
    // An id can be used by one icon only; the second build fails and leaves the first icon as it
    // was, as the checks at the end show.
    EXPECT_FALSE(build_tray_icon(handle, TrayIconSpec{"scrivan-tray", {}, true, "", {}, nullptr}));
    EXPECT_FALSE(find_tray_icon(handle, "other"));
    const auto icon = *find_tray_icon(handle, "scrivan-tray");
    EXPECT_TRUE(set_tray_icon_title(icon, "3 ●"));
    auto cleared = std::async(std::launch::async, [icon] { return set_tray_icon_title(icon, ""); });
    // The title change asked for on the other thread is carried out by a task posted to this one,
    // so this thread has to keep running tasks while it waits. Calling get() at once would block
    // it.
    while (cleared.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
      fake.run_posted_tasks();
    EXPECT_TRUE(cleared.get());
    const auto* tray = fake.tray_icon("scrivan-tray");
    // The empty text arrives as no title at all. Building the icon adds no entry to the history.
    EXPECT_EQ(tray->title_history, (std::vector<std::optional<std::string>>{"3 ●", std::nullopt}));
    EXPECT_EQ(tray->setup.icon, (RgbaImage{1, 1, {1, 2, 3, 4}}));
    EXPECT_EQ(tray->setup.tooltip, "Scrivan");
  });
}

}  // namespace
}  // namespace scrivan::framework
