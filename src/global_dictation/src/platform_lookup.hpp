// The registered DictationPlatform, or the real one when none is registered.
#pragma once

#include "framework/application.hpp"
#include "global_dictation/dictation_platform.hpp"

namespace scrivan::global_dictation {

const DictationPlatform& dictation_platform(const framework::ApplicationHandle& app);

}  // namespace scrivan::global_dictation
