// The real backend under a display (run through xvfb-run): a page served from a file calls
// commands through the bridge, listens for an event and reports what it saw.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "framework/application.hpp"
#include "framework/commands.hpp"
#include "framework/facilities/dialog.hpp"
#include "framework/window.hpp"
#include "print_result.hpp"
#include "test_app.hpp"

namespace scrivan::framework {
namespace {

using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;

// Runs the application on the GTK backend with a page written to a temporary file, and lets that
// page's script do the probing. The script gathers what it sees in a results object and sends it
// back through the report command; the dispatcher stores it, answers and ends the run with code 0.
// The expectations are checked only after run_application has returned. The load test has no such
// report: it records the page-load hook's calls and exits after a pause. In all three tests a 30
// second limit exits with code 2, so a silent page fails the exit code check instead of hanging.
constexpr std::string_view page = R"html(<!doctype html>
<html><body><script>
(async function () {
  const bridge = window.__SCRIVAN_INTERNALS__;
  const results = {};
  results.own = await bridge.invoke('echo_command', { value: 5 });
  try { await bridge.invoke('no_such_command', {}); } catch (e) { results.unknown = e; }
  try { await bridge.invoke('plugin:dialog|open', {}); } catch (e) { results.facility = e; }
  try { await bridge.invoke('echo_command', {}); } catch (e) { results.missing = e; }
  try { window.__SCRIVAN_INTERNALS__ = null; } catch (e) {}
  results.kept = window.__SCRIVAN_INTERNALS__ === bridge;
  results.visible = Object.keys(window).filter((k) => k.indexOf('scrivan') >= 0).length;
  window.webkit.messageHandlers.scrivan.postMessage(
      JSON.stringify({ key: 'guessed', id: 99, cmd: 'report', args: {} }));
  const handler = bridge.registerCallback((event) => {
    results.event = event;
    bridge.invoke('report', { results: results });
  });
  results.listener = await bridge.invoke('plugin:event|listen',
      { event: 'app-ping', target: { kind: 'Any' }, handler: handler });
  await bridge.invoke('ask_for_event', {});
})();
</script></body></html>
)html";

// The page the script dialogs come from: confirm() is refused, so it answers false at once;
// alert() is admitted and goes on to WebKit's own handling.
constexpr std::string_view dialog_page = R"html(<!doctype html>
<html><body><script>
(async function () {
  const bridge = window.__SCRIVAN_INTERNALS__;
  const results = {};
  await bridge.invoke('ready', {});
  results.confirmed = confirm('Remove the letter?');
  alert('Saved');
  results.afterAlert = true;
  try { await bridge.invoke('plugin:window|set_title', { title: 'x' }); }
  catch (e) { results.setTitle = e; }
  try { results.innerSize = await bridge.invoke('plugin:window|inner_size', {}); }
  catch (e) { results.innerSize = e; }
  bridge.invoke('report', { results: results });
})();
</script></body></html>
)html";

// The process id in the folder name keeps test processes that run at the same time from
// overwriting each other's pages.
std::filesystem::path write_page(std::string_view name = "index.html",
                                 std::string_view content = page) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("scrivan-bridge-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is handed on and the page is loaded.
  std::ofstream(folder / name) << content;
  return folder / name;
}

// Starts from the shared test context and replaces only the frontend location. The URL conversion
// is dereferenced unchecked, so the path must be one that converts, such as the absolute one
// write_page returns.
config::AppContext context_for(const std::filesystem::path& file) {
  auto context = test::test_context();
  context.configuration.build_settings.frontend_location = *url::file_url_from_path(file);
  return context;
}

// A local port nothing listens on (bound once, then released).
int closed_port() {
  const int socket_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Zero initialisation leaves the port at 0, which asks the kernel to pick a free one at bind;
  // getsockname then tells which one it was.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(socket_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  // Goes in as the size of the buffer and comes out as the size of the address written.
  socklen_t length = sizeof(address);
  ::getsockname(socket_fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(socket_fd);
  return ntohs(address.sin_port);
}

// Ends a run that would otherwise wait for the page forever.
void end_after(const ApplicationHandle& app, std::chrono::seconds limit, int code) {
  // The handle, limit and code are captured by copy because the task is still sleeping long after
  // this call and its caller's frame have gone.
  spawn_async_task(app, [app, limit, code] {
    std::this_thread::sleep_for(limit);
    exit_application(app, code);
  });
}

// A facility of a granted page name that has none of its commands.
class FacilityWithoutCommands : public Facility {
 public:
  // Matches the prefix in the page's plugin:dialog|open call, so the lookup gets as far as this
  // facility and fails on the command: the page sees "Command open not found".
  std::string_view page_name() const override { return "dialog"; }
};

// The page awaits its listen call before it asks for the event, so the event cannot be sent before
// the listener exists. The report is sent from the event callback; an event that never arrives
// therefore shows up as exit code 2.
TEST(GtkBridge, APageCallsCommandsAndReceivesEvents) {
  const auto file = write_page();
  ApplicationBuilder builder;
  Json reported;
  builder.add_facility(std::make_unique<FacilityWithoutCommands>())
      .set_setup_hook([](const ApplicationHandle& app) -> Result<void> {
        end_after(app, std::chrono::seconds(30), 2);
        return {};
      })
      .set_command_dispatcher([&](CommandCall& call) {
        const auto& app = call.application();
        if (call.name() == "echo_command") {
          // The page calls this twice: with value 5 it gets 5 back, and with no arguments the
          // extraction error goes on as the answer, which rejects the promise with that text.
          auto value = command_argument<std::uint32_t>(call, "value");
          answer_command(std::move(call), value ? Result<Json>(Json(*value))
                                                : Result<Json>(std::unexpected(value.error())));
        } else if (call.name() == "ask_for_event") {
          answer_command(std::move(call), Json(nullptr));
          (void)emit_page_event(app, "app-ping", Json{{"n", 1}});
        } else if (call.name() == "report") {
          // Read before the answer, because answer_command takes the call over by move.
          reported = call.arguments()["results"];
          answer_command(std::move(call), Json(nullptr));
          exit_application(app, 0);
        } else {
          // False means the command is not one of ours and the call has been left unanswered; the
          // page then gets "Command no_such_command not found".
          return false;
        }
        return true;
      });
  // The call posted with a guessed key gets no answer the page could report, so its only trace is
  // a line on stderr. Capturing has to begin before the run.
  CaptureStderr();
  const auto code = builder.run_application(context_for(file));
  const auto errors = GetCapturedStderr();
  ASSERT_EQ(code, Result<int>(0)) << errors;
  EXPECT_EQ(reported["own"], 5);
  EXPECT_EQ(reported["unknown"], "Command no_such_command not found");
  EXPECT_EQ(reported["facility"], "Command open not found");
  EXPECT_EQ(reported["missing"],
            "invalid args `value` for command `echo_command`: command echo_command missing "
            "required key value");
  // The script tried to overwrite the bridge with null; the same object must still be there
  // afterwards.
  EXPECT_EQ(reported["kept"], true);
  // Object.keys lists own enumerable properties only, and the search for the lowercase name is
  // case-sensitive.
  EXPECT_EQ(reported["visible"], 0);
  // The id in the event is the value the listen call returned, so it is compared with what the
  // page received and not with a fixed number.
  EXPECT_EQ(reported["event"],
            (Json{{"event", "app-ping"}, {"id", reported["listener"]}, {"payload", {{"n", 1}}}}));
  const std::string line = "Page call dropped: call key mismatch\n";
  // The line must occur exactly once, for the one forged message. Had it not been found, first + 1
  // would wrap to 0 and the second search would find nothing either, leaving only the first
  // expectation to fail.
  const auto first = errors.find(line);
  EXPECT_NE(first, std::string::npos) << errors;
  EXPECT_EQ(errors.find(line, first + 1), std::string::npos) << errors;
}

// Has the signature of a GtkCallback so that it can pass itself to gtk_container_foreach and walk
// the whole tree; the result travels through the untyped pointer. Comparing the type name avoids
// needing WebKit's headers. A view is not searched further, and with several views the last one
// visited would win.
void find_web_view(GtkWidget* widget, gpointer found) {
  if (std::string_view(G_OBJECT_TYPE_NAME(widget)) == "WebKitWebView")
    *static_cast<GtkWidget**>(found) = widget;
  else if (GTK_IS_CONTAINER(widget))
    gtk_container_foreach(GTK_CONTAINER(widget), find_web_view, found);
}

// Returns null if no application window holds a web view. Other toplevels are skipped.
GtkWidget* only_web_view() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (GTK_IS_APPLICATION_WINDOW(item->data))
      find_web_view(GTK_WIDGET(item->data), &found);
  }
  // Only the list belongs to the caller; the widgets in it do not.
  g_list_free(toplevels);
  return found;
}

// Connected after the framework's handler: reached only by dialogs the framework lets through
// to WebKit's default handling, which this stands in for (the dialog is not shown).
gboolean count_default_dialog(GtkWidget*, gpointer, gpointer count) {
  ++*static_cast<int*>(count);
  // TRUE marks the signal as handled and stops the emission, so WebKit's default handler does not
  // run and alert() returns to the script.
  return TRUE;
}

// The counter separates the two dialogs: confirm() must be answered before the emission reaches
// it, while alert() must get that far. The same page then checks that set_title is refused and
// inner_size is allowed.
TEST(GtkBridge, ConfirmIsAnsweredFalseUnshownAndAlertGoesOnToWebKit) {
  const auto file = write_page("dialogs.html", dialog_page);
  ApplicationBuilder builder;
  Json reported;
  int default_dialogs = 0;
  builder
      .set_setup_hook([&](const ApplicationHandle& app) -> Result<void> {
        end_after(app, std::chrono::seconds(30), 2);
        GtkWidget* view = only_web_view();
        if (view == nullptr)
          return std::unexpected(std::string("no web view"));
        // Handlers run in the order they were connected. The setup hook is late enough for the
        // framework's own handler to come first.
        g_signal_connect(view, "script-dialog", G_CALLBACK(count_default_dialog), &default_dialogs);
        return {};
      })
      .set_command_dispatcher([&](CommandCall& call) {
        // Copied, since the call is moved into answer_command before the handle is used to exit.
        const auto app = call.application();
        if (call.name() == "report")
          reported = call.arguments()["results"];
        else if (call.name() != "ready")
          return false;
        answer_command(std::move(call), Json(nullptr));
        // Still null after the ready call, so the run goes on; only the report call fills it and
        // ends the run.
        if (!reported.is_null())
          exit_application(app, 0);
        return true;
      });
  ASSERT_EQ(builder.run_application(context_for(file)), Result<int>(0));
  EXPECT_EQ(reported["confirmed"], false);
  EXPECT_EQ(reported["afterAlert"], true);
  // One for the alert; a confirm that was let through would make it two.
  EXPECT_EQ(default_dialogs, 1);
  EXPECT_EQ(reported["setTitle"], "Command plugin:window|set_title not allowed by ACL");
  // The window as configured, on a display without a window manager to change it.
  EXPECT_EQ(reported["innerSize"], Json({{"width", 1280}, {"height", 800}}));
}

// The file page loads fully, and its finish triggers a navigation to a port that refuses
// connections. That second load must be announced as started and nothing more.
TEST(GtkBridge, AFailedLoadStartsButNeverFinishes) {
  const auto file = write_page();
  // The slash at the end is needed for the comparison below, because a parsed HTTP URL without a
  // path is written out with "/".
  const std::string closed_url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/";
  ApplicationBuilder builder;
  std::vector<std::string> loads;
  builder
      .set_setup_hook([](const ApplicationHandle& app) -> Result<void> {
        end_after(app, std::chrono::seconds(30), 2);
        return {};
      })
      .set_page_load_hook([&](const WebWindow& window, const PageLoadInfo& info) {
        const bool finished = info.stage == PageLoadInfo::Stage::LoadFinished;
        loads.push_back((finished ? "finished " : "started ") + info.url.href());
        // Limited to the file page, so a finish wrongly reported for the second URL would be
        // recorded without starting another navigation.
        if (finished && info.url.scheme() == "file") {
          (void)navigate_web_window(window, *url::parse_url(closed_url));
          spawn_async_task(window.application(), [app = window.application()] {
            // Leaves time for a wrong finished call to arrive before the list is compared.
            std::this_thread::sleep_for(std::chrono::seconds(3));
            exit_application(app, 0);
          });
        }
      });
  ASSERT_EQ(builder.run_application(context_for(file)), Result<int>(0));
  const auto file_url = url::file_url_from_path(file)->href();
  EXPECT_EQ(loads, (std::vector<std::string>{"started " + file_url, "finished " + file_url,
                                             "started " + closed_url}));
}

}  // namespace
}  // namespace scrivan::framework
