/*
 * Tests the application menu at three levels: the structure that `build_app_menu` returns, its
 * installation through `setup_menu`, and the effect of selecting an entry. The structure test
 * needs no application. The others run a `FakeApplication`, select menu ids through its backend
 * and then compare the recorded window requests and opened URLs. `arrange_menu` has to be called
 * before `run`, because it supplies the setup hook that installs the menu.
 */
#include "shell/app_menu.hpp"

#include <gtest/gtest.h>

#include <variant>

#include "configuration/build_values.hpp"
#include "fake_application.hpp"
#include "framework/facilities/opener.hpp"
#include "framework/window.hpp"

namespace scrivan::shell {
namespace {

using framework::MenuEntry;
using framework::StandardItemKind;
using testing::FakeApplication;
using testing::FakeBackend;

// An application whose setup installs the menu bar; the support entry needs the opener.
void arrange_menu(FakeApplication& application) {
  application.builder().add_facility(std::make_unique<framework::OpenerFacility>());
  application.builder().set_setup_hook(setup_menu);
}

// One expected entry: a standard kind (with its text, if any) or an own item.
struct ExpectedEntry {
  // Empty for an own item; when set, `id` and `accelerator` are not compared.
  std::optional<StandardItemKind> kind;
  std::string id;
  std::string text;
  std::optional<std::string> accelerator;
};

ExpectedEntry standard(StandardItemKind kind, std::string text = {}) {
  return {kind, {}, std::move(text), std::nullopt};
}
ExpectedEntry item(std::string id, std::string text, std::optional<std::string> accelerator) {
  return {std::nullopt, std::move(id), std::move(text), std::move(accelerator)};
}

// The assertions here return from this helper and not from the calling test, so after a mismatch
// the caller still goes on to the next entry.
void expect_entry(const MenuEntry& entry, const ExpectedEntry& expected) {
  if (expected.kind) {
    const auto* standard_item = std::get_if<framework::StandardMenuItem>(&entry.value);
    ASSERT_NE(standard_item, nullptr);
    EXPECT_EQ(standard_item->kind, *expected.kind);
    // An absent text and an empty one count as equal, which lets `standard(K::Separator)` leave
    // the text out.
    EXPECT_EQ(standard_item->text.value_or(""), expected.text);
    return;
  }
  const auto* own = std::get_if<framework::MenuItem>(&entry.value);
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->id, expected.id);
  EXPECT_EQ(own->text, expected.text);
  EXPECT_TRUE(own->enabled);
  EXPECT_EQ(own->accelerator, expected.accelerator);
}

TEST(AppMenu, HasTheSixSubmenusWithTheirEntriesInOrder) {
  using K = StandardItemKind;
  const std::vector<std::pair<std::string, std::vector<ExpectedEntry>>> expected{
      {"Scrivan",
       {standard(K::About, "About Scrivan"), standard(K::Separator), standard(K::Services),
        standard(K::Separator), standard(K::Hide), standard(K::HideOthers), standard(K::ShowAll),
        standard(K::Separator), standard(K::Quit)}},
      {"File",
       {item("print", "Print", "CmdOrCtrl+P"), standard(K::Separator), standard(K::CloseWindow)}},
      {"Edit",
       {standard(K::Undo), standard(K::Redo), standard(K::Separator), standard(K::Cut),
        standard(K::Copy), standard(K::Paste), standard(K::SelectAll)}},
      {"View", {item("reload", "Reload", "CmdOrCtrl+R"), standard(K::Fullscreen)}},
      {"Window",
       {standard(K::Minimize), standard(K::Maximize), standard(K::Separator),
        standard(K::CloseWindow)}},
      {"Help", {item("support", "Scrivan Support", std::nullopt)}},
  };
  const auto menu = build_app_menu();
  ASSERT_TRUE(menu.has_value()) << menu.error();
  // A fatal check, because the loop uses the same index for both lists and would run past the end
  // of a shorter menu.
  ASSERT_EQ(menu->entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto* submenu = std::get_if<framework::Submenu>(&menu->entries[i].value);
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(submenu->title, expected[i].first);
    EXPECT_TRUE(submenu->enabled);
    // Also fatal, for the same reason one level down; the title in the message tells which submenu
    // has the wrong length.
    ASSERT_EQ(submenu->entries.size(), expected[i].second.size()) << submenu->title;
    for (std::size_t j = 0; j < submenu->entries.size(); ++j) {
      // Adds the position to failures reported inside `expect_entry`, for example "Edit entry 2"
      // for the separator after Redo.
      SCOPED_TRACE(submenu->title + " entry " + std::to_string(j));
      expect_entry(submenu->entries[j], expected[i].second[j]);
    }
  }
}

TEST(SetupMenu, InstallsTheMenuBar) {
  FakeApplication application;
  arrange_menu(application);
  ASSERT_TRUE(application.run().has_value());
  const auto& installed = application.fake().menu_bar();
  ASSERT_TRUE(installed.has_value());
  std::vector<std::string> titles;
  for (const auto& entry : installed->entries) {
    // `std::get` throws if a top-level entry is not a submenu, which fails the test as well.
    titles.push_back(std::get<framework::Submenu>(entry.value).title);
  }
  EXPECT_EQ(titles,
            (std::vector<std::string>{"Scrivan", "File", "Edit", "View", "Window", "Help"}));
}

TEST(SetupMenu, AnInstallFailureIsReturnedAndNoHandlerIsRegistered) {
  FakeApplication application;
  // Set before `run`, since the menu is installed while the setup hook is running.
  application.fake().fail_menu_bar = "no menu bar here";
  std::optional<framework::Result<void>> result;
  // The hook stores the result of `setup_menu` but reports success itself. Otherwise the failure
  // would end the run, and the menu selection that shows the missing handler could not take place.
  application.builder().set_setup_hook([&](const framework::ApplicationHandle& app) {
    result = setup_menu(app);
    return framework::Result<void>{};
  });
  ASSERT_TRUE(application.run([](FakeBackend& fake) { fake.select_menu("reload"); }).has_value());
  // The outer optional shows that the hook ran at all; the inner result is the failure under test.
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), "no menu bar here");
  // The selected "reload" would have logged a script request if a handler had been registered
  // despite the failure.
  EXPECT_TRUE(application.fake().request_log().empty());
}

// One menu selection and its whole expected effect. Both lists are compared in full, so an empty
// list means that nothing of that sort may happen.
struct SelectionCase {
  const char* id;
  bool with_window;
  std::vector<std::string> requests;
  std::vector<std::string> opened;
};

class MenuSelections : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(MenuSelections, ActOnlyOnTheMenuBarsOwnIds) {
  FakeApplication application;
  if (!GetParam().with_window) {
    // Must come before `run`, so that the application starts without the window that print and
    // reload act on.
    application.without_main_window();
  }
  arrange_menu(application);
  ASSERT_TRUE(
      application.run([](FakeBackend& fake) { fake.select_menu(GetParam().id); }).has_value());
  EXPECT_EQ(application.fake().request_log(), GetParam().requests);
  EXPECT_EQ(application.fake().opened_urls(), GetParam().opened);
}

const std::string contact_page = std::string(config::build_values::service_origin) + "/contact";

// Print and reload do nothing without a window, while support opens the contact page either way.
// The last three rows are ids that the menu bar must leave alone: one that belongs to the tray,
// one with a different letter case and one with a trailing space.
INSTANTIATE_TEST_SUITE_P(
    Cases, MenuSelections,
    ::testing::Values(SelectionCase{"print", true, {"main script window.print()"}, {}},
                      SelectionCase{"reload", true, {"main script window.location.reload()"}, {}},
                      SelectionCase{"support", true, {}, {contact_page}},
                      SelectionCase{"print", false, {}, {}}, SelectionCase{"reload", false, {}, {}},
                      SelectionCase{"support", false, {}, {contact_page}},
                      SelectionCase{"tray_open", true, {}, {}},
                      SelectionCase{"Print", true, {}, {}},
                      SelectionCase{"reload ", true, {}, {}}));

TEST(MenuSelections, ReloadWhileHiddenKeepsTheWindowHidden) {
  FakeApplication application;
  arrange_menu(application);
  ASSERT_TRUE(application
                  .run([](FakeBackend& fake) {
                    // The window is hidden through the framework, so this request is logged too
                    // and appears first in the expected list.
                    ASSERT_TRUE(framework::hide_window(
                        *framework::find_web_window(fake.application(), "main")));
                    fake.select_menu("reload");
                  })
                  .has_value());
  // The exact list rules out an added show or focus request around the reload.
  EXPECT_EQ(application.fake().request_log(),
            (std::vector<std::string>{"main hide", "main script window.location.reload()"}));
  EXPECT_FALSE(application.fake().window("main")->visible);
}

TEST(MenuSelections, ABrowserThatCannotOpenIsNotReported) {
  FakeApplication application;
  arrange_menu(application);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(application
                  .run([](FakeBackend& fake) {
                    // The failure is set up before the selection, so the opener meets it when the
                    // support entry is handled.
                    fake.fail_open_url = "no browser";
                    fake.select_menu("support");
                  })
                  .has_value());
  // Empty output shows that the failed opening is dropped without a message; the capture started
  // before `run`, so setup must be silent as well.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(application.fake().opened_urls().empty());
}

}  // namespace
}  // namespace scrivan::shell
