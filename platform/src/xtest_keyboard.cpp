// Typing through the XTEST extension: each character becomes a press and release of the key
// that carries it (with Shift for its second level); a character the keymap lacks is put on a
// spare key code for the moment of its click and the key code is restored afterwards.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/keyboard.hpp"
#include "utf8_code_points.hpp"

namespace scrivan::platform {
namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

std::string connection_error(std::string_view detail) {
  return "no connection could be established: (" + std::string(detail) + ")";
}

// Keysyms of the X protocol: Latin-1 characters are their own keysym, the rest of Unicode is
// offset by 0x01000000; control characters have their function keys.
KeySym keysym_of(char32_t code_point) {
  switch (code_point) {
    case U'\n':
      return XK_Return;
    case U'\t':
      return XK_Tab;
    default:
      break;
  }
  if ((code_point >= 0x20 && code_point <= 0x7E) || (code_point >= 0xA0 && code_point <= 0xFF)) {
    return code_point;
  }
  return 0x01000000 | code_point;
}

// Waits long enough for clients to see a keymap change before keys that depend on it.
constexpr auto remap_settle_time = std::chrono::milliseconds(30);

class XTestKeyboard final : public KeyboardSynthesizer {
 public:
  explicit XTestKeyboard(DisplayHandle display) : display_(std::move(display)) {
    XDisplayKeycodes(display_.get(), &min_keycode_, &max_keycode_);
  }

  ~XTestKeyboard() override { restore_spare_keycode(); }

  std::expected<void, std::string> type_text(std::string_view text) override {
    if (text.empty()) {
      return {};
    }
    const auto code_points = decode_utf8(text);
    if (!code_points) {
      return std::unexpected("you tried to simulate invalid input: (text is not valid UTF-8)");
    }
    release_held_modifiers();
    for (const char32_t code_point : *code_points) {
      if (auto typed = type_code_point(code_point); !typed) {
        return typed;
      }
    }
    XSync(display_.get(), False);
    return {};
  }

 private:
  struct KeyPlace {
    KeyCode code = 0;
    bool shifted = false;
  };

  std::optional<KeyPlace> place_in_keymap(KeySym keysym) const {
    const KeyCode code = XKeysymToKeycode(display_.get(), keysym);
    if (code == 0 || code == spare_keycode_) {
      return std::nullopt;
    }
    for (int level = 0; level < 2; ++level) {
      if (XkbKeycodeToKeysym(display_.get(), code, 0, level) == keysym) {
        return KeyPlace{code, level == 1};
      }
    }
    return std::nullopt;
  }

  std::expected<void, std::string> type_code_point(char32_t code_point) {
    const KeySym keysym = keysym_of(code_point);
    if (const auto place = place_in_keymap(keysym)) {
      return click(*place);
    }
    auto spare = map_on_spare_keycode(keysym);
    if (!spare) {
      return std::unexpected(std::move(spare.error()));
    }
    return click(KeyPlace{*spare, false});
  }

  std::expected<void, std::string> click(KeyPlace place) {
    Display* display = display_.get();
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    bool sent = true;
    if (place.shifted) {
      sent = sent && XTestFakeKeyEvent(display, shift, True, CurrentTime);
    }
    sent = sent && XTestFakeKeyEvent(display, place.code, True, CurrentTime);
    sent = sent && XTestFakeKeyEvent(display, place.code, False, CurrentTime);
    if (place.shifted) {
      sent = sent && XTestFakeKeyEvent(display, shift, False, CurrentTime);
    }
    if (!sent) {
      return std::unexpected("simulating input failed: (the X server refused a key event)");
    }
    XFlush(display);
    return {};
  }

  std::optional<KeyCode> find_spare_keycode() const {
    int per_code = 0;
    KeySym* symbols = XGetKeyboardMapping(display_.get(), static_cast<KeyCode>(min_keycode_),
                                          max_keycode_ - min_keycode_ + 1, &per_code);
    if (!symbols) {
      return std::nullopt;
    }
    std::optional<KeyCode> spare;
    for (int code = max_keycode_; code >= min_keycode_ && !spare; --code) {
      bool empty = true;
      for (int level = 0; level < per_code; ++level) {
        empty = empty && symbols[(code - min_keycode_) * per_code + level] == NoSymbol;
      }
      if (empty) {
        spare = static_cast<KeyCode>(code);
      }
    }
    XFree(symbols);
    return spare;
  }

  std::expected<KeyCode, std::string> map_on_spare_keycode(KeySym keysym) {
    if (spare_keycode_ == 0) {
      const auto spare = find_spare_keycode();
      if (!spare) {
        return std::unexpected(
            "error when mapping keycode to keysym: (no free key code in the keymap)");
      }
      spare_keycode_ = *spare;
    } else {
      // The previous character's key event must be read with its own mapping.
      std::this_thread::sleep_for(remap_settle_time);
    }
    KeySym symbols[2] = {keysym, keysym};
    // Xlib reports a refused change through the error handler, not through the result.
    XChangeKeyboardMapping(display_.get(), spare_keycode_, 2, symbols, 1);
    XSync(display_.get(), False);
    std::this_thread::sleep_for(remap_settle_time);
    return spare_keycode_;
  }

  void restore_spare_keycode() {
    if (spare_keycode_ == 0) {
      return;
    }
    XSync(display_.get(), False);
    std::this_thread::sleep_for(remap_settle_time);
    KeySym none[2] = {NoSymbol, NoSymbol};
    XChangeKeyboardMapping(display_.get(), spare_keycode_, 2, none, 1);
    XSync(display_.get(), False);
    spare_keycode_ = 0;
  }

  // Modifiers still held from the hot key would turn the first characters into shortcuts.
  void release_held_modifiers() {
    Display* display = display_.get();
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XModifierKeymap* modifiers = XGetModifierMapping(display);
    if (!modifiers) {
      return;
    }
    for (int index = 0; index < 8 * modifiers->max_keypermod; ++index) {
      const KeyCode code = modifiers->modifiermap[index];
      if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) {
        XTestFakeKeyEvent(display, code, False, CurrentTime);
      }
    }
    XFreeModifiermap(modifiers);
    XSync(display, False);
  }

  DisplayHandle display_;
  int min_keycode_ = 8;
  int max_keycode_ = 255;
  KeyCode spare_keycode_ = 0;
};

bool has_xtest(Display* display) {
  int event_base = 0;
  int error_base = 0;
  int major = 0;
  int minor = 0;
  return XTestQueryExtension(display, &event_base, &error_base, &major, &minor) != 0;
}

}  // namespace

std::expected<std::unique_ptr<KeyboardSynthesizer>, std::string> create_keyboard_synthesizer() {
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) {
    return std::unexpected(connection_error("failed creating event source"));
  }
  if (!has_xtest(display.get())) {
    return std::unexpected(
        connection_error("The application does not have the permission to simulate input!"));
  }
  return std::make_unique<XTestKeyboard>(std::move(display));
}

bool accessibility_trusted() {
  DisplayHandle display(XOpenDisplay(nullptr));
  return display && has_xtest(display.get());
}

}  // namespace scrivan::platform
