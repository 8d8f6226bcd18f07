// Keyboard input synthesis into the application that has the keyboard focus (X11 with XTEST).
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace scrivan::platform {

class KeyboardSynthesizer {
 public:
  virtual ~KeyboardSynthesizer() = default;
  // Types the UTF-8 text exactly, one character at a time as a key click; an empty text does
  // nothing. Stops at the first failure, whose text is returned.
  virtual std::expected<void, std::string> type_text(std::string_view text) = 0;
};

// Fails with "no connection could be established: ({})" around "The application does not have
// the permission to simulate input!" (the display offers no XTEST) or "failed creating event
// source" (no display).
std::expected<std::unique_ptr<KeyboardSynthesizer>, std::string> create_keyboard_synthesizer();

}  // namespace scrivan::platform
