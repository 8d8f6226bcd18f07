// Keeps the page's file-access scope across runs (no page commands).
#pragma once

#include "framework/application.hpp"

namespace scrivan::framework {

// Registered in its place among the facilities; its service arrives with the feature that uses
// it (staged files kept readable across runs). It has no page commands.
class PersistedScopeFacility : public Facility {};

}  // namespace scrivan::framework
