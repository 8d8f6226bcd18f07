// Whether the process may synthesise input in other applications. On X11 that holds exactly
// when the display offers the XTEST extension; there is no prompt to show, so asking with a
// prompt answers the same.
#pragma once

namespace scrivan::platform {

bool accessibility_trusted();

}  // namespace scrivan::platform
