#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

typedef struct _WebKitWebView WebKitWebView;

namespace talvane::testing {

// Iterates the default main context until cond holds. A generous guard (60 s)
// ends a wait that would otherwise hang the test; it is no timing assertion.
// Answers false when the guard ended the wait.
bool waitFor(const std::function<bool()>& cond);

// Runs the body of an async function in the page and waits for it. The
// answer is the JSON of its result (null when it has none); a script error
// or a wait that ran out fails the current test.
nlohmann::json runPageScript(WebKitWebView* view, const std::string& body);

}  // namespace talvane::testing
