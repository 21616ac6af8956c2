#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/result.h"

namespace talvane {

// Whether one of the names has an owner on the session bus now: a running
// GApplication owns its application id there. One NameHasOwner call per
// name, each answered within `timeout`; fails when the bus cannot be
// reached or does not answer.
Result<bool> sessionBusNameOwned(const std::vector<std::string>& names,
                                 std::chrono::milliseconds timeout);

}  // namespace talvane
