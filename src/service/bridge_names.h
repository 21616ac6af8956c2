#pragma once

#include <cstddef>
#include <string_view>

// The names the page and the service must agree on to reach each other. The
// page defines the same names in frontend/src/bridge/runtime.ts; both sides
// are checked against src/service/bridge_contract.json by their tests.
namespace talvane::bridge {

// The page posts {id, args} to this WebKit script message handler.
inline constexpr std::string_view kHandlerName = "talvane";
// A method's id is fnv1a32(kMethodIdPrefix + its name).
inline constexpr std::string_view kMethodIdPrefix = "talvane.LauncherService.";
// The page's function that takes a batch of events.
inline constexpr std::string_view kDispatchFunction = "window.__talvane.dispatch";
// The most UTF-16 code units of a run's output the page keeps (it cuts the
// head and marks the cut): the shell hands over no more than the page shows.
inline constexpr std::size_t kLogTextLimit = 204'800;

}  // namespace talvane::bridge
