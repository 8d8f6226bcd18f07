// Windows with a WebKit web view: creation, requests, page loads, the page bridge's message
// channel, the page's script dialogs, permissions and window events.
#include <optional>
#include <string>
#include <vector>

#include "app_core.hpp"
#include "framework_test_certificate.hpp"
#include "gtk_backend.hpp"
#include "page_bridge.hpp"

namespace scrivan::framework::gtk {
namespace {

// Opens, steers and tears down windows that each hold one WebKit view. create_window fills a
// GtkWindowParts record, gives its address to the signal handlers, starts the load and stores the
// record in windows_ under its label. The handlers turn GTK and WebKit signals into calls on the
// backend's events, naming the window by that label. Destroying a window runs on_destroy, which
// disconnects the handlers before forget_window frees the record. Requests by label go through
// find and fail when there is no such window. The image functions at the end turn RGBA pixels into
// pixbufs and PNG files.
std::string view_uri(WebKitWebView* view) {
  const gchar* uri = webkit_web_view_get_uri(view);
  return uri != nullptr ? uri : "";
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent load_event, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  std::optional<PageLoadStage> stage;
  switch (load_event) {
    case WEBKIT_LOAD_STARTED:
      stage = PageLoadStage::Started;
      break;
    case WEBKIT_LOAD_COMMITTED:
      stage = PageLoadStage::Committed;
      break;
    case WEBKIT_LOAD_FINISHED:
      stage = PageLoadStage::Finished;
      break;
    // A redirect is the stage left over; it leaves the optional empty and nothing is reported.
    default:
      break;
  }
  if (stage)
    parts->backend->events().page_load(parts->label, view_uri(view), *stage);
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError*,
                        gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  // The failing address is preferred, since the view's own may not be that of the page that
  // failed.
  parts->backend->events().page_load(
      parts->label, failing_uri != nullptr ? failing_uri : view_uri(view), PageLoadStage::Failed);
  // Handled: the built-in error page would be one more load that finishes.
  return TRUE;
}

struct ReplyUnref {
  void operator()(WebKitScriptMessageReply* reply) const {
    webkit_script_message_reply_unref(reply);
  }
};

// WebKit's reply to one script message: its value is made in the message's own context and
// travels back to the document that posted the message.
class GtkPageReply final : public PageReply {
 public:
  // Takes a reference on both objects, so the answer can be given after the signal handler has
  // returned.
  GtkPageReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}

  void resolve(std::string_view text) override {
    // A string_view need not end in a null byte, which the C call relies on, hence the copy.
    const std::string owned(text);
    const Ref<JSCValue> value(jsc_value_new_string(context_.get(), owned.c_str()));
    webkit_script_message_reply_return_value(reply_.get(), value.get());
  }
  void reject(std::string_view message) override {
    const std::string owned(message);
    webkit_script_message_reply_return_error_message(reply_.get(), owned.c_str());
  }

 private:
  std::unique_ptr<WebKitScriptMessageReply, ReplyUnref> reply_;
  Ref<JSCContext> context_;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  std::string text;
  // A message that is not a string is passed on as empty text rather than dropped, so the receiver
  // still holds a reply to answer with.
  if (jsc_value_is_string(value)) {
    OwnedText raw(jsc_value_to_string(value));
    text = raw.get();
  }
  parts->backend->events().page_message(
      parts->label, text, std::make_unique<GtkPageReply>(reply, jsc_value_get_context(value)));
  // TRUE tells WebKit that the message is taken care of; the answer itself may come later through
  // the GtkPageReply.
  return TRUE;
}

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED:
      return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT:
      return "out of memory";
    case WEBKIT_WEB_PROCESS_TERMINATED_BY_API:
      return "ended by the application";
  }
  // Reached for a reason that is not among the cases, such as one a newer WebKit adds.
  return "ended";
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  parts->backend->events().web_process_ended(parts->label, termination_reason(reason));
}

std::optional<detail::PageDialog> checked_dialog(WebKitScriptDialogType type) {
  switch (type) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
      return detail::PageDialog::Confirm;
    case WEBKIT_SCRIPT_DIALOG_ALERT:
      return detail::PageDialog::Alert;
    default:
      return std::nullopt;  // prompt and before-unload dialogs: WebKit's own handling
  }
}

// confirm() and alert() pass the command check; an admitted one is shown by WebKit as usual
// (FALSE runs the default handler), a refused one is answered at once without being shown.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  const auto checked = checked_dialog(type);
  if (!checked)
    return FALSE;
  const auto app = parts->backend->events().application();
  // Judged by the document that raised the dialog: the one committed last.
  if (detail::page_dialog_admitted(app.core(), parts->label, app.core().document_url(parts->label),
                                   *checked))
    return FALSE;
  // A refused confirm() returns false to the page. An alert() has no answer, so marking it as
  // handled is enough.
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM)
    webkit_script_dialog_confirm_set_confirmed(dialog, FALSE);
  return TRUE;
}

PagePermission permission_kind(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    // Video is tested first, so a request for camera and microphone together counts as Camera.
    // Microphone therefore means audio alone, and anything that is not a media request is Other.
    if (webkit_user_media_permission_is_for_video_device(media))
      return PagePermission::Camera;
    if (webkit_user_media_permission_is_for_audio_device(media))
      return PagePermission::Microphone;
  }
  return PagePermission::Other;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  // The decision is made before the handler returns, and the request is answered either way. TRUE
  // then keeps WebKit's default handling from answering it as well.
  if (parts->backend->events().permission_request(parts->label, view_uri(view),
                                                  permission_kind(request)))
    webkit_permission_request_allow(request);
  else
    webkit_permission_request_deny(request);
  return TRUE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  // The event goes out by reference and the receiver may change close_policy in it, so the policy
  // is read only after the call. FALSE lets GTK destroy the window, which leads to on_destroy;
  // TRUE keeps it open.
  WindowEventInfo info{CloseRequested{}};
  parts->backend->events().window_event(parts->label, info);
  return info.close_policy == ClosePolicy::Prevent ? TRUE : FALSE;
}

// Serves both focus-in-event and focus-out-event; event->in tells them apart. FALSE lets GTK do
// its own focus handling afterwards.
gboolean on_focus(GtkWidget*, GdkEventFocus* event, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  WindowEventInfo info{FocusChanged{event->in != 0}};
  parts->backend->events().window_event(parts->label, info);
  return FALSE;
}

void disconnect_from_parts(GtkWindowParts& parts);

void on_destroy(GtkWidget*, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  // Must come first: forget_window frees the parts, and the handlers still hold their address.
  // Neither parts nor data may be used after it.
  disconnect_from_parts(*parts);
  parts->backend->forget_window(parts);
}

void report_drag(GtkWindowParts& parts, DragDrop drag) {
  WindowEventInfo info{std::move(drag)};
  parts.backend->events().window_event(parts.label, info);
}

gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint x, gint y, guint, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  // GTK 3 has no signal for a drag that enters, so the first motion since the last leave or drop
  // is reported as Entered and the following ones as Over.
  const auto phase = parts->drag_inside ? DragDropPhase::Over : DragDropPhase::Entered;
  parts->drag_inside = true;
  report_drag(*parts, DragDrop{phase, {}, static_cast<double>(x), static_cast<double>(y)});
  return FALSE;  // the web view goes on with its own drag handling
}

void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  // Without an Entered there is nothing to close, so a stray leave is not reported.
  if (!parts->drag_inside)
    return;
  parts->drag_inside = false;
  report_drag(*parts, DragDrop{DragDropPhase::Left, {}, 0, 0});
}

std::vector<std::filesystem::path> dropped_paths(GtkSelectionData* selection) {
  std::vector<std::filesystem::path> paths;
  gchar** uris = gtk_selection_data_get_uris(selection);
  // The array may be null when the data holds no URIs; the loop and g_strfreev both accept that.
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    OwnedText path(g_filename_from_uri(*uri, nullptr, nullptr));
    if (path)
      paths.emplace_back(path.get());
  }
  g_strfreev(uris);
  return paths;
}

bool offers_uri_list(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  // Equal names are interned to the same atom, so comparing atoms is enough. The list belongs to
  // the drag context and is not freed here.
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
       target = target->next) {
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list)
      return true;
  }
  return false;
}

// Files dropped on the window are the application's, not the page's: the drop is taken here
// (the web view would otherwise open the file) and its data asked for.
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time,
                      gpointer data) {
  if (!offers_uri_list(context))
    return FALSE;
  auto* parts = static_cast<GtkWindowParts*>(data);
  // Set before the data is asked for, because on_drag_data_received takes only data that arrives
  // while this flag is up. TRUE then claims the drop for this handler.
  parts->dropping = true;
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

// The web view also asks for drag data while a drag moves over it; only the data of a drop
// taken above is the application's.
void on_drag_data_received(GtkWidget* widget, GdkDragContext* context, gint x, gint y,
                           GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* parts = static_cast<GtkWindowParts*>(data);
  if (!parts->dropping)
    return;
  parts->dropping = false;
  // Dropping ends the drag as well, so the next motion over the window starts with Entered again.
  parts->drag_inside = false;
  // This handler runs before the view's own, and stopping the signal keeps the dropped data from
  // reaching that one.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  auto paths = dropped_paths(selection);
  // The drag source hears of success only if at least one local path came out. The second FALSE
  // tells it not to delete its data, as the drop is not a move. The Dropped event is sent in both
  // cases, with an empty list if need be.
  gtk_drag_finish(context, paths.empty() ? FALSE : TRUE, FALSE, time);
  report_drag(*parts, DragDrop{DragDropPhase::Dropped, std::move(paths), static_cast<double>(x),
                               static_cast<double>(y)});
}

// The caller owns the settings object; create_window holds it in a Ref until the view has its own
// reference.
WebKitSettings* make_settings(bool devtools) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, devtools ? TRUE : FALSE);
  // The service's pages record dictation with the browser's media APIs.
  webkit_settings_set_enable_media_stream(settings, TRUE);
  webkit_settings_set_enable_mediasource(settings, TRUE);
  return settings;
}

// Every handler of a window is handed the window's parts, which go when the window is destroyed
// (on_destroy). The handlers go with them: a web view still being torn down, or kept alive by
// someone else, can emit after that, and must reach nothing.
void connect_to_parts(gpointer instance, const char* signal, GCallback handler,
                      GtkWindowParts& parts) {
  // The address of parts is both the handler's data and the key by which disconnect_from_parts
  // finds it again, so handlers that use the parts must be connected through here. The empty flags
  // make them run in the normal order, not after the default handler.
  g_signal_connect_data(instance, signal, handler, &parts, nullptr, GConnectFlags{});
}

void disconnect_from_parts(GtkWindowParts& parts) {
  // Connected "destroy" handlers run before GTK's own takes the children down, so the view and its
  // content manager can still be reached from on_destroy.
  g_signal_handlers_disconnect_by_data(parts.view, &parts);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(parts.view),
                                       &parts);
  g_signal_handlers_disconnect_by_data(parts.window, &parts);
}

void connect_view(GtkWindowParts& parts, WebKitUserContentManager* manager, bool drag_drop) {
  connect_to_parts(parts.view, "load-changed", G_CALLBACK(on_load_changed), parts);
  connect_to_parts(parts.view, "load-failed", G_CALLBACK(on_load_failed), parts);
  connect_to_parts(parts.view, "permission-request", G_CALLBACK(on_permission_request), parts);
  connect_to_parts(parts.view, "script-dialog", G_CALLBACK(on_script_dialog), parts);
  connect_to_parts(parts.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated),
                   parts);
  // The part after the colons limits the signal to one message handler. It has to be the name that
  // make_content_manager registers, or no message would arrive.
  const std::string signal =
      "script-message-with-reply-received::" + std::string(detail::message_handler_name);
  connect_to_parts(manager, signal.c_str(), G_CALLBACK(on_script_message), parts);
  // Without these handlers the web view deals with drags and drops by itself.
  if (drag_drop) {
    connect_to_parts(parts.view, "drag-motion", G_CALLBACK(on_drag_motion), parts);
    connect_to_parts(parts.view, "drag-leave", G_CALLBACK(on_drag_leave), parts);
    connect_to_parts(parts.view, "drag-drop", G_CALLBACK(on_drag_drop), parts);
    connect_to_parts(parts.view, "drag-data-received", G_CALLBACK(on_drag_data_received), parts);
  }
}

void connect_window(GtkWindowParts& parts) {
  connect_to_parts(parts.window, "delete-event", G_CALLBACK(on_delete_event), parts);
  connect_to_parts(parts.window, "focus-in-event", G_CALLBACK(on_focus), parts);
  connect_to_parts(parts.window, "focus-out-event", G_CALLBACK(on_focus), parts);
  connect_to_parts(parts.window, "destroy", G_CALLBACK(on_destroy), parts);
}

WebKitUserContentManager* make_content_manager(const WindowSpec& spec) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  // Scripts are added in the order of the spec. They go into the top frame only, so embedded
  // frames do not get them, and the two null lists leave them unrestricted by address.
  for (const auto& source : spec.document_start_scripts) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    // The manager keeps its own reference to the script.
    webkit_user_script_unref(script);
  }
  // The null world name stands for the page's normal script world, so the page's own scripts can
  // post to the handler.
  webkit_user_content_manager_register_script_message_handler_with_reply(
      manager, std::string(detail::message_handler_name).c_str(), nullptr);
  return manager;
}

struct PtrArrayUnref {
  void operator()(GPtrArray* array) const { g_ptr_array_unref(array); }
};
using OwnedPtrArray = std::unique_ptr<GPtrArray, PtrArrayUnref>;

// The host names and addresses a certificate is issued for (its subject alternative names).
std::vector<std::string> certificate_hosts(GTlsCertificate* certificate) {
  GPtrArray* raw_names = nullptr;
  GPtrArray* raw_addresses = nullptr;
  // Both properties come back as owned references, or null when the certificate has no such
  // entries; the loops below check for null before they read a length.
  g_object_get(certificate, "dns-names", &raw_names, "ip-addresses", &raw_addresses, nullptr);
  const OwnedPtrArray names(raw_names);
  const OwnedPtrArray addresses(raw_addresses);
  std::vector<std::string> hosts;
  for (guint i = 0; names && i < names->len; ++i) {
    gsize size = 0;
    const auto* bytes = g_bytes_get_data(static_cast<GBytes*>(g_ptr_array_index(names, i)), &size);
    // The bytes carry no closing null, so the length is passed along.
    hosts.emplace_back(static_cast<const char*>(bytes), size);
  }
  for (guint i = 0; addresses && i < addresses->len; ++i) {
    const OwnedText text(g_inet_address_to_string(G_INET_ADDRESS(g_ptr_array_index(addresses, i))));
    hosts.emplace_back(text.get());
  }
  return hosts;
}

void apply_window_settings(GtkWindow* window, const WindowSpec& spec) {
  gtk_window_set_title(window, spec.title.c_str());
  gtk_window_set_default_size(window, spec.width, spec.height);
  // One limit alone is enough: a minimum width of 400 without a height gives 400 by 0, and 0 sets
  // no limit.
  if (spec.min_width || spec.min_height) {
    GdkGeometry hints{};
    hints.min_width = spec.min_width.value_or(0);
    hints.min_height = spec.min_height.value_or(0);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
  gtk_window_set_decorated(window, spec.decorated ? TRUE : FALSE);
  if (spec.centred)
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  if (spec.icon) {
    // pixbuf_from gives null for pixels that do not fit the stated size; the window is then
    // created without this icon.
    if (auto pixbuf = pixbuf_from(*spec.icon))
      gtk_window_set_icon(window, pixbuf.get());
  }
}

}  // namespace

WebKitWebContext* GtkBackend::web_context() {
  WebKitWebContext* context = webkit_web_context_get_default();
  // The default context is shared by the windows, so the setup below runs for the first of them
  // only.
  if (context_configured_)
    return context;
  context_configured_ = true;
  const auto& pem = build_values::test_ca_certificate;
  if (!pem.empty() && !info_.service_host.empty()) {
    // Test builds only: trust the stand-in service's own certificate for the service host and
    // for the other loopback names it is issued for (pages of a second origin in tests).
    GError* raw_error = nullptr;
    Ref<GTlsCertificate> certificate(
        g_tls_certificate_new_from_pem(pem.data(), static_cast<gssize>(pem.size()), &raw_error));
    OwnedError error(raw_error);
    if (certificate) {
      auto hosts = certificate_hosts(certificate.get());
      // The service host is added to the certificate's own names, so it is covered even if the
      // certificate does not list it. A certificate that cannot be parsed adds nothing, and its
      // error is freed without a report.
      hosts.push_back(info_.service_host);
      for (const auto& host : hosts)
        webkit_web_context_allow_tls_certificate_for_host(context, certificate.get(), host.c_str());
    }
  }
  return context;
}

Result<void> GtkBackend::create_window(const WindowSpec& spec) {
  // Checked before any widget is made, so a refused label leaves nothing to clean up.
  if (windows_.contains(spec.label))
    return std::unexpected("a window labelled " + spec.label + " exists already");
  auto parts = std::make_unique<GtkWindowParts>();
  parts->backend = this;
  parts->label = spec.label;
  parts->window = gtk_application_window_new(application_.get());
  apply_window_settings(GTK_WINDOW(parts->window), spec);
  parts->accelerators = gtk_accel_group_new();
  gtk_window_add_accel_group(GTK_WINDOW(parts->window), parts->accelerators);
  g_object_unref(parts->accelerators);  // the window keeps it

  // The manager and the settings are held only for the length of this function; the view takes its
  // own references.
  Ref<WebKitUserContentManager> manager(make_content_manager(spec));
  parts->devtools = spec.devtools;
  Ref<WebKitSettings> settings(make_settings(parts->devtools));
  // The context and the content manager can be given to a view only while it is being constructed,
  // hence g_object_new with properties.
  parts->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                             "user-content-manager", manager.get(), "settings",
                                             settings.get(), nullptr));
  parts->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  // Packed at the end and set to expand, the view fills the room that other children of the box
  // leave.
  gtk_box_pack_end(GTK_BOX(parts->box), GTK_WIDGET(parts->view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(parts->window), parts->box);
  // Handlers are connected before the load starts, so its first signals are not missed.
  connect_view(*parts, manager.get(), spec.drag_drop);
  connect_window(*parts);
  // The load goes out before the window is shown: showing maps and styles the whole window,
  // which would otherwise delay the first request.
  webkit_web_view_load_uri(parts->view, spec.url.c_str());
  if (menu_bar_)
    install_menu_bar(*parts);
  // Shows the contents but not the window, so a window with visible unset stays hidden and needs
  // only a Show request later.
  gtk_widget_show_all(parts->box);
  if (spec.visible)
    gtk_widget_show(parts->window);
  // Moving the unique_ptr leaves the record at the same address, which the connected handlers
  // depend on.
  windows_.emplace(spec.label, std::move(parts));
  return {};
}

void GtkBackend::forget_window(GtkWindowParts* parts) {
  const auto found = windows_.find(parts->label);
  // The label alone is not enough: the entry is erased only if it holds this very record, so a
  // different window under the same label is left alone.
  if (found == windows_.end() || found->second.get() != parts)
    return;
  // Erasing frees parts together with its label, so the label is copied for the event. The event
  // comes after the erase, when find no longer returns the window.
  const std::string label = parts->label;
  windows_.erase(found);
  events_->window_destroyed(label);
}

void GtkBackend::destroy_window(std::string_view label) {
  // An unknown label is ignored. For a known one the "destroy" signal reaches on_destroy, which
  // frees the record, so the pointer is dead after this call.
  if (auto parts = find(label))
    gtk_widget_destroy((*parts)->window);
}

// The pointer still belongs to windows_ and is valid only until the window is destroyed; look it
// up again rather than keep it.
Result<GtkWindowParts*> GtkBackend::find(std::string_view label) {
  const auto found = windows_.find(label);
  if (found == windows_.end())
    return std::unexpected("no window labelled " + std::string(label));
  return found->second.get();
}

Result<void> GtkBackend::window_request(std::string_view label, WindowRequest request) {
  auto parts = find(label);
  if (!parts)
    return std::unexpected(parts.error());
  auto* window = GTK_WINDOW((*parts)->window);
  switch (request) {
    case WindowRequest::Unminimize:
      gtk_window_deiconify(window);
      break;
    case WindowRequest::Show:
      gtk_widget_show(GTK_WIDGET(window));
      break;
    case WindowRequest::Focus:
      // Presenting also shows a hidden window and restores a minimized one, besides asking for the
      // focus.
      gtk_window_present(window);
      break;
    case WindowRequest::Hide:
      gtk_widget_hide(GTK_WIDGET(window));
      break;
  }
  return {};
}

Result<void> GtkBackend::navigate(std::string_view label, std::string_view url) {
  auto parts = find(label);
  if (!parts)
    return std::unexpected(parts.error());
  // The copy supplies the closing null byte that a string_view does not promise. Success means
  // that the load was started; how it ends is reported by the load handlers.
  webkit_web_view_load_uri((*parts)->view, std::string(url).c_str());
  return {};
}

Result<void> GtkBackend::evaluate_script(std::string_view label, std::string_view script) {
  auto parts = find(label);
  if (!parts)
    return std::unexpected(parts.error());
  // The length is passed, so no copy is needed. With no callback, neither the script's value nor
  // an error in it comes back, and success here only means that it was handed to the view.
  webkit_web_view_evaluate_javascript((*parts)->view, script.data(),
                                      static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  return {};
}

Result<bool> GtkBackend::is_focused(std::string_view label) {
  auto parts = find(label);
  if (!parts)
    return std::unexpected(parts.error());
  return gtk_window_is_active(GTK_WINDOW((*parts)->window)) != FALSE;
}

Result<std::string> write_png(const RgbaImage& image, const std::filesystem::path& file) {
  auto pixbuf = pixbuf_from(image);
  if (!pixbuf)
    return std::unexpected(std::string("the icon's pixels do not match its size"));
  GError* raw_error = nullptr;
  if (!gdk_pixbuf_save(pixbuf.get(), file.c_str(), "png", &raw_error, nullptr)) {
    OwnedError error(raw_error);
    // The message is copied into the result before OwnedError frees it.
    return std::unexpected(std::string(error->message));
  }
  return file.string();
}

Ref<GdkPixbuf> pixbuf_from(const RgbaImage& image) {
  // Widened before multiplying, so a large width does not overflow 32 bits. A 16 by 16 image has a
  // stride of 64 and needs exactly 1024 bytes; more or fewer are refused, as is a side of 0.
  const auto stride = static_cast<std::size_t>(image.width) * 4;
  if (image.width == 0 || image.height == 0 || image.rgba.size() != stride * image.height)
    return nullptr;
  // g_bytes_new copies the pixels, so the pixbuf does not depend on the image afterwards. The
  // pixbuf takes its own reference to the copy, and the local one is released on return.
  const std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
      g_bytes_new(image.rgba.data(), image.rgba.size()), g_bytes_unref);
  return Ref<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
      bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
      static_cast<int>(image.height), static_cast<int>(stride)));
}

}  // namespace scrivan::framework::gtk
