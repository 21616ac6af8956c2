#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json_text.h"
#include "core/result.h"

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

// The shell's event that opens the quick-run palette (data null): a second
// start with --palette asked for it.
inline constexpr std::string_view kOpenPaletteEvent = "app:open-palette";
// The shell's event that shows an entry's last run (data: the entry id): a
// start with --show-log <id> asked for it (a click on the notification of a
// scheduled run that failed while no window ran).
inline constexpr std::string_view kShowLastRunEvent = "app:show-last-run";
// The shell's event that asks the page to confirm closing the window while
// runs go (data: the names of the entries whose runs quitting stops). The
// page answers with QuitApplication, or not at all.
inline constexpr std::string_view kConfirmQuitEvent = "app:confirm-quit";

// Answers. A failed call answers its error's text under kErrorKey and its kind
// under kErrorKindKey: the headless driver's line {"id": N, "error": text,
// "errorKind": kind}. The page's bridge answers a message that carries
// kObjectAnswerFlag: true with {"result": R} or {"error": text, "errorKind":
// kind}; without the flag, with R or a rejection whose message is the text.
inline constexpr std::string_view kObjectAnswerFlag = "objectAnswer";
inline constexpr std::string_view kResultKey = "result";
inline constexpr std::string_view kErrorKey = "error";
inline constexpr std::string_view kErrorKindKey = "errorKind";

// An error kind's name on the wire.
constexpr std::string_view errorKindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::NotFound:
            return "notFound";
        case ErrorKind::Invalid:
            return "invalid";
        case ErrorKind::AlreadyRunning:
            return "alreadyRunning";
        case ErrorKind::Storage:
            return "storage";
        case ErrorKind::System:
            return "system";
    }
    return "system";
}

// Every kind, in the order of ErrorKind.
inline constexpr ErrorKind kErrorKinds[] = {ErrorKind::NotFound, ErrorKind::Invalid,
                                            ErrorKind::AlreadyRunning, ErrorKind::Storage,
                                            ErrorKind::System};

// The members of a failed call's answer, without braces:
// "error":<text>,"errorKind":<kind>.
inline std::string errorAnswerMembers(const Error& error) {
    std::string text;
    appendJsonString(text, kErrorKey);
    text += ':';
    appendJsonString(text, error.message);
    text += ',';
    appendJsonString(text, kErrorKindKey);
    text += ':';
    appendJsonString(text, errorKindName(error.kind));
    return text;
}

}  // namespace talvane::bridge
