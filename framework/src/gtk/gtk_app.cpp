// The event loop, single-instance hand-over and wake-ups of the GTK backend.
#include <fstream>
#include <iterator>
#include <vector>

#include "gtk_backend.hpp"

namespace scrivan::framework {

std::unique_ptr<Backend> make_gtk_backend() {
  return std::make_unique<gtk::GtkBackend>();
}

namespace gtk {
namespace {

// The process's own arguments, as the toolkit's command-line handling needs them.
std::vector<std::string> process_arguments() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  for (std::size_t start = 0; start < all.size();) {
    // Arguments are separated by NUL bytes, and empty ones are kept: "a", NUL, NUL, "b", NUL gives
    // "a", "" and "b". If the last NUL is missing, end is npos and substr stops at the end of the
    // text.
    const auto end = all.find('\0', start);
    arguments.push_back(all.substr(start, end - start));
    if (end == std::string::npos)
      break;
    start = end + 1;
  }
  // If the file could not be read, a program name still has to be there, since argv[0] is
  // expected.
  if (arguments.empty())
    arguments.emplace_back("scrivan");
  return arguments;
}

// GLib accepts only ids with at least one dot, among other rules, so an identifier such as "notes"
// gets the fixed id.
std::string application_id(const std::string& identifier) {
  if (g_application_id_is_valid(identifier.c_str()))
    return identifier;
  return "example.scrivan.client";
}

int on_command_line_signal(GApplication*, GApplicationCommandLine* command_line, gpointer data) {
  static_cast<GtkBackend*>(data)->on_command_line(command_line);
  return 0;
}

// The signal handler keeps a plain pointer to the backend, so the backend must outlive the
// application's run. Non-unique applications skip the search for a running instance.
Ref<GtkApplication> make_application(GtkBackend& backend, const std::string& id, bool unique) {
  auto flags = G_APPLICATION_HANDLES_COMMAND_LINE;
  if (!unique)
    flags = static_cast<GApplicationFlags>(flags | G_APPLICATION_NON_UNIQUE);
  Ref<GtkApplication> application(gtk_application_new(id.c_str(), flags));
  g_signal_connect(application.get(), "command-line", G_CALLBACK(on_command_line_signal), &backend);
  return application;
}

gboolean on_wakeup(gpointer data) {
  auto& waker = **static_cast<std::shared_ptr<Waker>*>(data);
  BackendEvents* events = nullptr;
  {
    // The pointer is copied under the lock, but the tasks run after it is released, so a long task
    // does not hold up others who need the mutex.
    std::lock_guard lock(waker.mutex);
    events = waker.events;
  }
  if (events != nullptr)
    events->run_posted_tasks();
  return G_SOURCE_REMOVE;
}

// The main loop calls this when the source is removed, whether or not it ever ran, so the heap
// copy of the pointer is freed exactly once.
void release_waker(gpointer data) {
  std::unique_ptr<std::shared_ptr<Waker>> owned(static_cast<std::shared_ptr<Waker>*>(data));
}

}  // namespace

GtkBackend::GtkBackend() = default;

GtkBackend::~GtkBackend() {
  // Pending wake-ups may still hold the waker after the backend is gone; clearing the pointer
  // makes them do nothing.
  std::lock_guard lock(waker_->mutex);
  waker_->events = nullptr;
}

Result<int> GtkBackend::run(BackendEvents& events, const BackendAppInfo& info) {
  events_ = &events;
  info_ = info;
  {
    std::lock_guard lock(waker_->mutex);
    waker_->events = &events;
  }
  const auto id = application_id(info.identifier);
  application_ = make_application(*this, id, info.single_instance);
  GError* raw_error = nullptr;
  // Registering before g_application_run gives the chance to try again with a non-unique
  // application, and makes the remote state known below.
  if (!g_application_register(G_APPLICATION(application_.get()), nullptr, &raw_error)) {
    // No session bus: run as the only instance.
    OwnedError error(raw_error);
    application_ = make_application(*this, id, false);
    // GLib needs an empty error slot for the second call; the first error is already owned and
    // freed by its wrapper.
    raw_error = nullptr;
    if (!g_application_register(G_APPLICATION(application_.get()), nullptr, &raw_error)) {
      OwnedError second(raw_error);
      return std::unexpected(std::string("could not start the application: ") + second->message);
    }
  }
  // argv only points into these strings, so they must stay alive and unchanged until the run
  // returns.
  auto arguments = process_arguments();
  std::vector<char*> argv;
  for (auto& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  const bool remote = g_application_get_is_remote(G_APPLICATION(application_.get()));
  // A second launch forwards its command line to the running instance and ends here.
  const int status = g_application_run(G_APPLICATION(application_.get()),
                                       static_cast<int>(arguments.size()), argv.data());
  {
    // The loop has ended and the caller's events object may soon go away, so later wake-ups must
    // not reach it.
    std::lock_guard lock(waker_->mutex);
    waker_->events = nullptr;
  }
  // A forwarded launch counts as a success. Otherwise the result is the code given to quit, or 0
  // if quit was never called.
  if (remote)
    return 0;
  (void)status;
  return exit_code_;
}

// Reached for this process's own launch and for those forwarded by later ones. Only the first
// local one starts the application; started_ stops a repeat from starting it twice.
void GtkBackend::on_command_line(GApplicationCommandLine* command_line) {
  if (g_application_command_line_get_is_remote(command_line)) {
    int count = 0;
    gchar** raw = g_application_command_line_get_arguments(command_line, &count);
    // The arguments are copied so that the GLib array can be freed before they are handed on.
    std::vector<std::string> arguments(raw, raw + count);
    g_strfreev(raw);
    const gchar* cwd = g_application_command_line_get_cwd(command_line);
    events_->second_instance(std::move(arguments), cwd != nullptr ? cwd : "");
    return;
  }
  if (started_)
    return;
  started_ = true;
  // Windows may all be hidden; the application lives until it is asked to quit.
  g_application_hold(G_APPLICATION(application_.get()));
  events_->loop_started();
}

void GtkBackend::quit(int exit_code) {
  // The code is stored before the loop is told to stop, because run reads it once the loop
  // returns.
  exit_code_ = exit_code;
  if (application_)
    g_application_quit(G_APPLICATION(application_.get()));
}

void GtkBackend::schedule_wakeup() {
  // The source owns a reference to the waker, so it stays valid whatever outlives what.
  auto owned = std::make_unique<std::shared_ptr<Waker>>(waker_);
  // The source takes over the released pointer, and release_waker frees it. Default priority puts
  // the wake-up ahead of ordinary idle work, so steady redrawing does not delay posted tasks.
  g_idle_add_full(G_PRIORITY_DEFAULT, on_wakeup, owned.release(), release_waker);
}

Result<void> GtkBackend::open_url_detached(std::string_view url) {
  // A string_view need not end in NUL, which the C call requires.
  const std::string uri(url);
  GError* raw_error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &raw_error)) {
    OwnedError error(raw_error);
    return std::unexpected(std::string(error->message));
  }
  return {};
}

Result<void> GtkBackend::start_program_detached(const std::vector<std::string>& argv) {
  if (argv.empty())
    return std::unexpected(std::string("no program to start"));
  std::vector<gchar*> raw;
  // The pointers borrow from argv, which outlives the call. The cast only satisfies the C
  // signature; GLib does not change the texts.
  for (const auto& argument : argv)
    raw.push_back(const_cast<gchar*>(argument.c_str()));
  raw.push_back(nullptr);
  GError* raw_error = nullptr;
  // Without DO_NOT_REAP_CHILD the library reaps the program itself; no shell is involved.
  const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                              G_SPAWN_STDERR_TO_DEV_NULL);
  // Success means that the program was started; how it ends is not reported.
  if (!g_spawn_async(nullptr, raw.data(), nullptr, flags, nullptr, nullptr, nullptr, &raw_error)) {
    OwnedError error(raw_error);
    return std::unexpected(std::string(error->message));
  }
  return {};
}

}  // namespace gtk
}  // namespace scrivan::framework
