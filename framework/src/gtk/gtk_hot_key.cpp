// System-wide key chords as X11 key grabs (keybinder).
#include <gdk/gdkx.h>
#include <keybinder.h>

#include <array>

#include "gtk_backend.hpp"

namespace scrivan::framework::gtk {
namespace {

// X11 keycodes of the letter keys (evdev codes + 8), in KeyCode order.
constexpr std::array<guint, 26> letter_keycodes{
    38, 56, 54, 40, 26, 41, 42, 43, 31, 44, 45, 46, 58,
    57, 32, 33, 24, 27, 39, 28, 30, 55, 25, 53, 29, 52,
};

// Grabs take a key name, so the physical key is named by what the current layout puts on it.
std::string key_name(KeyCode key) {
  const auto index = static_cast<std::size_t>(key);
  GdkKeymapKey* keys = nullptr;
  guint* keyvals = nullptr;
  gint count = 0;
  std::string name;
  GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
  if (keymap != nullptr &&
      gdk_keymap_get_entries_for_keycode(keymap, letter_keycodes[index], &keys, &keyvals, &count) &&
      count > 0) {
    if (const gchar* found = gdk_keyval_name(gdk_keyval_to_lower(keyvals[0])))
      name = found;
  }
  g_free(keys);
  g_free(keyvals);
  if (name.empty())
    name = std::string(1, static_cast<char>('a' + index));
  return name;
}

std::string accelerator_for(const KeyChord& chord) {
  static constexpr std::array<std::pair<KeyModifier, std::string_view>, 4> names{{
      {KeyModifier::Shift, "<Shift>"},
      {KeyModifier::Control, "<Control>"},
      {KeyModifier::Alt, "<Alt>"},
      {KeyModifier::Super, "<Super>"},
  }};
  std::string accelerator;
  for (const auto& [modifier, name] : names) {
    if ((chord.modifiers & static_cast<std::uint8_t>(modifier)) != 0)
      accelerator += name;
  }
  return accelerator + key_name(chord.key);
}

// X11 grabs report presses only.
void on_chord_pressed(const char* /*keystring*/, void* data) {
  const auto* binding = static_cast<GtkHotKeyBinding*>(data);
  binding->backend->events().key_chord(binding->chord_id, KeyChordState::Pressed);
}

}  // namespace

void UngrabHotKey::operator()(GtkHotKeyBinding* binding) const {
  std::unique_ptr<GtkHotKeyBinding> owned(binding);
  keybinder_unbind(owned->accelerator.c_str(), on_chord_pressed);
}

Result<void> GtkBackend::register_key_chord(const KeyChord& chord) {
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default()))
    return std::unexpected(std::string("system-wide key chords need an X11 display"));
  if (!hot_keys_started_) {
    keybinder_init();
    // Match the grabbed key code and exact modifiers, not the symbol they type (with Shift
    // held, B types "B", which a chord named with "b" would not match).
    keybinder_set_use_cooked_accelerators(FALSE);
    hot_keys_started_ = true;
  }
  auto binding = std::make_unique<GtkHotKeyBinding>();
  binding->backend = this;
  binding->chord_id = chord.id;
  binding->accelerator = accelerator_for(chord);
  if (!keybinder_bind(binding->accelerator.c_str(), on_chord_pressed, binding.get()))
    return std::unexpected("the key chord " + binding->accelerator +
                           " could not be grabbed; another application may hold it");
  hot_keys_.emplace_back(binding.release());
  return {};
}

}  // namespace scrivan::framework::gtk
