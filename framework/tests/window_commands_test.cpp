// The application, window and web view page commands on the in-memory backend: what the page
// gets for the window and monitors the platform reports, and the rejections of bad input.
#include <gtest/gtest.h>

#include <string>

#include "configuration/app_context.hpp"
#include "configuration/build_values.hpp"
#include "framework/application.hpp"
#include "framework/testing/fake_backend.hpp"
#include "print_result.hpp"

namespace scrivan::framework {
namespace {

// The page address that the scenarios pass as the caller of each command: the service origin with
// a trailing slash.
std::string service_page() {
  return std::string(config::build_values::service_origin) + "/";
}

Result<Json> refused(std::string text) {
  return std::unexpected(std::move(text));
}

// The work area leaves out a strip of 32 pixels at the top: a 1920 by 1080 monitor at 0,0 gets a
// work area at 0,32 of 1920 by 1048. Work area and full area thus differ, and a mix-up would show.
MonitorInfo monitor(std::string name, PhysicalPosition position, PhysicalSize size, double scale) {
  return MonitorInfo{
      name, position, size, {position.x, position.y + 32}, {size.width, size.height - 32}, scale};
}

// The monitors stand side by side: the left one covers x from 0 to 1919 and the right one starts
// at 1920. Names, sizes and scales differ, so each answer identifies its monitor.
const MonitorInfo left_monitor = monitor("DP-1", {0, 0}, {1920, 1080}, 1.0);
const MonitorInfo right_monitor = monitor("HDMI-1", {1920, 0}, {2560, 1440}, 2.0);

// The expected page form of a monitor. It dereferences the name, so it is only for monitors that
// have one.
Json monitor_json(const MonitorInfo& m) {
  return Json{
      {"name", *m.name},
      {"size", {{"width", m.size.width}, {"height", m.size.height}}},
      {"position", {{"x", m.position.x}, {"y", m.position.y}}},
      {"workArea",
       {{"position", {{"x", m.work_area_position.x}, {"y", m.work_area_position.y}}},
        {"size", {{"width", m.work_area_size.width}, {"height", m.work_area_size.height}}}}},
      {"scaleFactor", m.scale_factor}};
}

// The window "main" on the right monitor, as the platform reports it.
void arrange_desktop(testing::FakeBackend& fake) {
  // Call this from a scenario, when "main" is already in the fake's window map; at() throws if it
  // is not.
  auto& windows = fake.windows();
  windows.monitor_list = {left_monitor, right_monitor};
  // The primary monitor is deliberately not the one the window is on, so that primary_monitor and
  // current_monitor must give different answers.
  windows.primary = left_monitor;
  windows.cursor = {2100.5, 300.25};
  auto& main = windows.windows.at("main");
  main.scale_factor = 2.0;
  // Inner, outer and web view values all differ, so a command that reads the wrong field fails.
  // The web view starts 56 pixels down and is that much shorter than the inner area: 1200 - 56 =
  // 1144.
  main.inner_position = {2000, 140};
  main.outer_position = {1990, 100};
  main.inner_size = {2048, 1200};
  main.outer_size = {2068, 1250};
  main.webview_position = {0, 56};
  main.webview_size = {2048, 1144};
  main.focused = true;
  main.minimized = false;
  main.theme = ColourTheme::Dark;
}

class WindowCommand : public ::testing::TestWithParam<CommandCase> {};

// Runs one command per application, so no case sees changes made by another.
TEST_P(WindowCommand, AnswersFromThePlatform) {
  const auto& c = GetParam();
  auto owned = std::make_unique<testing::FakeBackend>();
  owned->set_scenario([&](testing::FakeBackend& fake) {
    arrange_desktop(fake);
    // The expected answer holds either a value or an error, so good and bad input share this one
    // test.
    EXPECT_EQ(fake.invoke("main", c.name, c.arguments, service_page()), c.answer);
  });
  ApplicationBuilder builder(std::move(owned));
  // A scenario that never ran would pass unnoticed without a failure elsewhere; this at least
  // requires the application to start and end with 0.
  ASSERT_EQ(builder.run_application(config::build_app_context({})), Result<int>(0));
}

Json position(int x, int y) {
  return Json{{"x", x}, {"y", y}};
}

Json size(int width, int height) {
  return Json{{"width", width}, {"height", height}};
}

// Commands without a label, or with a null one, answer for the calling window. The window's outer
// left edge at 1990 lies past 1920, so current_monitor is the right one. Points use the same
// border: x 1919.5 is still left, x 1920 is right, and y 1439 is the last row of the right
// monitor's 1440. A point on no monitor, such as x -1, gives null and not an error.
INSTANTIATE_TEST_SUITE_P(
    Window, WindowCommand,
    ::testing::Values(
        CommandCase{"plugin:window|get_all_windows", Json::object(), Json::array({"main"})},
        CommandCase{"plugin:window|scale_factor", {{"label", "main"}}, Json(2.0)},
        CommandCase{"plugin:window|inner_position", {{"label", "main"}}, position(2000, 140)},
        CommandCase{"plugin:window|outer_position", Json::object(), position(1990, 100)},
        CommandCase{"plugin:window|inner_size", {{"label", ""}}, size(2048, 1200)},
        CommandCase{"plugin:window|outer_size", {{"label", nullptr}}, size(2068, 1250)},
        CommandCase{"plugin:window|is_focused", Json::object(), Json(true)},
        CommandCase{"plugin:window|is_minimized", Json::object(), Json(false)},
        CommandCase{"plugin:window|is_maximized", Json::object(), Json(false)},
        CommandCase{"plugin:window|is_maximizable", Json::object(), Json(true)},
        CommandCase{"plugin:window|is_minimizable", Json::object(), Json(true)},
        CommandCase{"plugin:window|is_always_on_top", Json::object(), Json(false)},
        CommandCase{"plugin:window|is_closable", Json::object(), Json(true)},
        CommandCase{"plugin:window|is_decorated", Json::object(), Json(true)},
        CommandCase{"plugin:window|is_enabled", Json::object(), Json(true)},
        CommandCase{"plugin:window|is_fullscreen", Json::object(), Json(false)},
        CommandCase{"plugin:window|is_resizable", Json::object(), Json(true)},
        CommandCase{"plugin:window|is_visible", Json::object(), Json(true)},
        CommandCase{"plugin:window|title", Json::object(), Json("Scrivan")},
        CommandCase{"plugin:window|theme", Json::object(), Json("dark")},
        CommandCase{"plugin:window|current_monitor", Json::object(), monitor_json(right_monitor)},
        CommandCase{"plugin:window|primary_monitor", Json::object(), monitor_json(left_monitor)},
        CommandCase{"plugin:window|available_monitors", Json::object(),
                    Json::array({monitor_json(left_monitor), monitor_json(right_monitor)})},
        CommandCase{"plugin:window|monitor_from_point",
                    {{"x", 1919.5}, {"y", 10}},
                    monitor_json(left_monitor)},
        CommandCase{"plugin:window|monitor_from_point",
                    {{"x", 1920}, {"y", 1439}},
                    monitor_json(right_monitor)},
        CommandCase{"plugin:window|monitor_from_point", {{"x", -1}, {"y", 0}}, Json(nullptr)},
        CommandCase{"plugin:window|cursor_position", Json::object(),
                    Json{{"x", 2100.5}, {"y", 300.25}}},
        CommandCase{"plugin:window|internal_toggle_maximize", Json::object(), Json(nullptr)},
        CommandCase{
            "plugin:webview|get_all_webviews", Json::object(),
            Json::array({{{"windowLabel", "main"}, {"window_label", "main"}, {"label", "main"}}})},
        CommandCase{"plugin:webview|webview_position", Json::object(), position(0, 56)},
        CommandCase{"plugin:webview|webview_size", {{"label", "main"}}, size(2048, 1144)}));

// An unknown label is an error worded for a window or a web view according to the command. Values
// are not converted, so the text "1" is no number and 7 is no label. The last two cases fail
// differently: the inspector command is unknown in this build, while set_title is refused by the
// access list, whose message uses the full command name.
INSTANTIATE_TEST_SUITE_P(
    BadInput, WindowCommand,
    ::testing::Values(
        CommandCase{
            "plugin:window|inner_size", {{"label", "settings"}}, refused("window not found")},
        CommandCase{"plugin:window|theme",
                    {{"label", 7}},
                    refused("invalid args `label` for command `theme`: invalid type: integer "
                            "`7`, expected a string")},
        CommandCase{"plugin:window|internal_toggle_maximize",
                    {{"label", "other"}},
                    refused("window not found")},
        CommandCase{"plugin:window|monitor_from_point",
                    {{"x", 1}},
                    refused("invalid args `y` for command `monitor_from_point`: command "
                            "monitor_from_point missing required key y")},
        CommandCase{"plugin:window|monitor_from_point",
                    {{"x", "1"}, {"y", 2}},
                    refused("invalid args `x` for command `monitor_from_point`: invalid type: "
                            "string \"1\", expected f64")},
        CommandCase{
            "plugin:webview|webview_size", {{"label", "nope"}}, refused("webview not found")},
        // This build has no web inspector.
        CommandCase{"plugin:webview|internal_toggle_devtools", Json::object(),
                    refused("Command internal_toggle_devtools not found")},
        CommandCase{"plugin:window|set_title",
                    {{"title", "x"}},
                    refused("Command plugin:window|set_title not allowed by ACL")}));

// Name and version are written out here, so a new application version needs a new expected text;
// the framework version is a separate value. Registering takes a channel text ending in 4,
// removing takes the bare number. Since each case has its own application, the removal succeeds
// with null although nothing was registered there.
INSTANTIATE_TEST_SUITE_P(
    App, WindowCommand,
    ::testing::Values(CommandCase{"plugin:app|name", Json::object(), Json("Scrivan")},
                      CommandCase{"plugin:app|version", Json::object(), Json("1.0.0-rc.6")},
                      CommandCase{"plugin:app|identifier", Json::object(),
                                  Json(std::string(config::build_values::identifier))},
                      CommandCase{"plugin:app|framework_version", Json::object(), Json("1.0.0")},
                      CommandCase{"plugin:app|bundle_type", Json::object(), Json(nullptr)},
                      CommandCase{"plugin:app|register_listener",
                                  {{"event", "back-button"}, {"handler", "__CHANNEL__:4"}},
                                  Json(nullptr)},
                      CommandCase{"plugin:app|remove_listener",
                                  {{"event", "back-button"}, {"channelId", 4}},
                                  Json(nullptr)},
                      CommandCase{"plugin:app|remove_listener",
                                  {{"event", "back-button"}},
                                  refused("invalid args `channelId` for command `remove_listener`: "
                                          "command remove_listener missing required key "
                                          "channelId")}));

TEST(WindowCommands, ToggleMaximizeActsOnTheWindowOnlyWhenResizable) {
  auto owned = std::make_unique<testing::FakeBackend>();
  owned->set_scenario([](testing::FakeBackend& fake) {
    // Both helpers go through invoke as the page would, so the state is read back by command and
    // not from the fake's fields.
    const auto toggle = [&] {
      return fake.invoke("main", "plugin:window|internal_toggle_maximize", Json::object(),
                         service_page());
    };
    const auto maximized = [&] {
      return fake.invoke("main", "plugin:window|is_maximized", Json::object(), service_page());
    };
    // The window starts unmaximised, so the first call turns it on and the second off again. That
    // leaves it off for the last step, where a toggle that still acted would be seen as true.
    EXPECT_EQ(toggle(), Result<Json>(Json(nullptr)));
    EXPECT_EQ(maximized(), Result<Json>(Json(true)));
    EXPECT_EQ(toggle(), Result<Json>(Json(nullptr)));
    EXPECT_EQ(maximized(), Result<Json>(Json(false)));
    // For a window that cannot be resized the command still answers null, and the page gets no
    // error; only the unchanged state shows that nothing happened.
    fake.windows().windows.at("main").resizable = false;
    EXPECT_EQ(toggle(), Result<Json>(Json(nullptr)));
    EXPECT_EQ(maximized(), Result<Json>(Json(false)));
  });
  ApplicationBuilder builder(std::move(owned));
  ASSERT_EQ(builder.run_application(config::build_app_context({})), Result<int>(0));
}

TEST(WindowCommands, TheInspectorTogglesWhereTheBuildHasOne) {
  auto owned = std::make_unique<testing::FakeBackend>();
  // Set before the backend is handed to the builder and before the run, because the flag must be
  // there when the window is created: its spec carries it, as checked at the end.
  owned->windows().devtools = true;
  owned->set_scenario([](testing::FakeBackend& fake) {
    const auto toggle = [&](Json arguments) {
      return fake.invoke("main", "plugin:webview|internal_toggle_devtools", std::move(arguments),
                         service_page());
    };
    EXPECT_EQ(toggle(Json::object()), Result<Json>(Json(nullptr)));
    // The fake lists the windows whose inspector is open. The first call adds "main" and the
    // second, with the label spelled out, removes it, so both forms reach the same web view.
    EXPECT_EQ(fake.windows().inspected, std::vector<std::string>{"main"});
    EXPECT_EQ(toggle({{"label", "main"}}), Result<Json>(Json(nullptr)));
    EXPECT_TRUE(fake.windows().inspected.empty());
    EXPECT_EQ(toggle({{"label", "x"}}), refused("webview not found"));
    // Ends the scenario here if the window is missing, since the next line dereferences it.
    ASSERT_NE(fake.window("main"), nullptr);
    EXPECT_TRUE(fake.window("main")->spec.devtools);
  });
  ApplicationBuilder builder(std::move(owned));
  ASSERT_EQ(builder.run_application(config::build_app_context({})), Result<int>(0));
}

TEST(WindowCommands, TheMonitorOfAWindowIsTheOneWithMostOfIt) {
  // The function is called directly with made-up values, so no application is needed.
  const std::vector monitors{left_monitor, right_monitor};
  WindowStatus window;
  window.outer_position = {1500, 0};
  window.outer_size = {1000, 500};  // 420 px on the left monitor, 580 on the right
  EXPECT_EQ(monitor_of_window(monitors, window), right_monitor);
  // The size stays at 1000, so the window spans x 1000 to 2000: 920 pixels on the left monitor and
  // 80 on the right.
  window.outer_position = {1000, 0};
  EXPECT_EQ(monitor_of_window(monitors, window), left_monitor);
  // The window ends at x -4000 and touches neither monitor. There is no fallback to the nearest or
  // first one, so callers must handle an empty result, as they must for an empty monitor list.
  window.outer_position = {-5000, -5000};
  EXPECT_EQ(monitor_of_window(monitors, window), std::nullopt);
  EXPECT_EQ(monitor_of_window({}, window), std::nullopt);
}

}  // namespace
}  // namespace scrivan::framework
