// The smallest GTK 3 + WebKitGTK window that does what the application's window does for
// the start-up benchmark: load one URL, trust the stand-in's certificate for one host, and
// answer page calls posted to the "scrivan" message handler. It is the baseline that the
// application's start-up time, memory and page round trip are compared with.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace {

// Deleter behind GObjectPtr, which owns exactly one reference. It fits calls that hand over a new
// reference, such as jsc_value_object_get_property. A borrowed pointer, such as the context from
// jsc_value_get_context, must stay raw or it would be released once too often. unique_ptr skips
// the deleter on null.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GText = std::unique_ptr<char, GFreeDeleter>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};

struct Options {
  std::string url;
  std::optional<std::string> trust_cert;
  std::string trust_host = "localhost";
};

// Passed by address as the signal's user data, so it must stay in place as long as page calls can
// arrive.
struct Bridge {
  std::string key;
};

// Four 32-bit words, each padded to eight hex digits (0x1a2b gives 00001a2b), so the key is 32
// characters long. The ninth array element holds the terminating null. Hex digits need no escaping
// when bridge_script puts the key inside a JavaScript string.
std::string random_key() {
  std::random_device device;
  std::string key;
  for (int i = 0; i < 4; ++i) {
    std::array<char, 9> word{};
    std::snprintf(word.data(), word.size(), "%08x", device());
    key += word.data();
  }
  return key;
}

// The key stays in the script's closure, and the frozen, read-only object keeps page code from
// replacing invoke. invoke returns the promise from postMessage, which the handler's reply
// settles, so on_page_call has no need to read the id.
std::string bridge_script(const Bridge& bridge) {
  return R"JS((() => {
  const key = ")JS" +
         bridge.key + R"JS(";
  let next = 1;
  const post = (message) => window.webkit.messageHandlers.scrivan.postMessage(message);
  Object.defineProperty(window, "__SCRIVAN_INTERNALS__", {value: Object.freeze({
    invoke: (cmd, args) => post(JSON.stringify({key, id: next++, cmd, args})),
  })});
})();)JS";
}

std::string string_property(JSCValue* object, const char* name) {
  GObjectPtr<JSCValue> property{jsc_value_object_get_property(object, name)};
  // A missing property reads as undefined, which jsc_value_to_string would turn into the text
  // "undefined". The type check makes it an empty string instead.
  if (!jsc_value_is_string(property.get())) {
    return {};
  }
  GText text{jsc_value_to_string(property.get())};
  return text.get();
}

// Answers like the application's dispatcher: a call with the wrong key is dropped, the
// badge command answers null and every other command is unknown.
gboolean on_page_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                      gpointer data) {
  const auto& bridge = *static_cast<const Bridge*>(data);
  GText text{jsc_value_to_string(message)};
  JSCContext* context = jsc_value_get_context(message);
  GObjectPtr<JSCValue> call{jsc_value_new_from_json(context, text.get())};
  // The null test comes first because the later checks need a value to look at.
  if (!call || !jsc_value_is_object(call.get()) ||
      string_property(call.get(), "key") != bridge.key) {
    return TRUE;
  }
  const std::string command = string_property(call.get(), "cmd");
  if (command == "set_tray_badge_count") {
    GObjectPtr<JSCValue> answer{jsc_value_new_null(context)};
    webkit_script_message_reply_return_value(reply, answer.get());
  } else {
    const std::string error = "Command " + command + " not found";
    webkit_script_message_reply_return_error_message(reply, error.c_str());
  }
  return TRUE;
}

// The URL may stand before, between or after the flags. A second URL, an unknown flag or a flag
// with no value after it gives nullopt, and a repeated flag keeps its last value.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--trust-cert" && i + 1 < argc) {
      options.trust_cert = argv[++i];
    } else if (argument == "--trust-host" && i + 1 < argc) {
      options.trust_host = argv[++i];
    } else if (options.url.empty() && !argument.starts_with("--")) {
      options.url = argument;
    } else {
      return std::nullopt;
    }
  }
  if (options.url.empty()) {
    return std::nullopt;
  }
  return options;
}

bool trust_certificate(const Options& options) {
  if (!options.trust_cert) {
    return true;
  }
  GError* raw_error = nullptr;
  GObjectPtr<GTlsCertificate> certificate{
      g_tls_certificate_new_from_file(options.trust_cert->c_str(), &raw_error)};
  // Takes over the error even when the pointer is null, so the failure path below can print it and
  // still free it on return.
  std::unique_ptr<GError, ErrorFree> error{raw_error};
  if (!certificate) {
    std::fprintf(stderr, "minimal_webview: cannot read %s: %s\n", options.trust_cert->c_str(),
                 error->message);
    return false;
  }
  // Set on the default context because the view made in main uses that one. It has to happen
  // before the page is loaded.
  webkit_web_context_allow_tls_certificate_for_host(webkit_web_context_get_default(),
                                                    certificate.get(), options.trust_host.c_str());
  return true;
}

GObjectPtr<WebKitUserContentManager> make_content_manager(Bridge& bridge) {
  GObjectPtr<WebKitUserContentManager> manager{webkit_user_content_manager_new()};
  const std::string source = bridge_script(bridge);
  // Injected at document start, so the call object exists before the page's own scripts run, and
  // in the top frame only, so embedded frames do not get it.
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager.get(), script);
  // The manager holds its own reference to the script, so this one is dropped.
  webkit_user_script_unref(script);
  // Connected before the handler is registered, so no message can arrive unheard. The signal
  // detail, the registered name and the name used in the injected script must match.
  g_signal_connect(manager.get(), "script-message-with-reply-received::scrivan",
                   G_CALLBACK(on_page_call), &bridge);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager.get(), "scrivan",
                                                                         nullptr);
  return manager;
}

}  // namespace

int main(int argc, char** argv) {
  // Runs first because it removes GTK's own arguments from argv, which parse_options would reject
  // as unknown flags.
  gtk_init(&argc, &argv);
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: minimal_webview URL [--trust-cert PEM] [--trust-host HOST]\n");
    return 2;
  }
  if (!trust_certificate(*options)) {
    return 1;
  }
  // Declared before the manager, so it is destroyed after it.
  Bridge bridge{random_key()};
  auto manager = make_content_manager(bridge);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Minimal WebView");
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  GtkWidget* view = webkit_web_view_new_with_user_content_manager(manager.get());
  gtk_container_add(GTK_CONTAINER(window), view);
  // The script and message handler are already in place through the manager, so the first page
  // loaded has them.
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options->url.c_str());
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
