// The bridge's dispatcher on arbitrary bytes. Each line of the input is one
// message as the page's bridge sends it ({"id": N, "args": [...]}), and, when
// it names a method, also one call by name as the headless driver makes it;
// all against one fresh service on an in-memory catalogue, so that later
// lines work on what earlier ones created. The dispatcher must never throw
// and must answer every call with JSON text (valid UTF-8 that parses) or
// with an error text (valid UTF-8, not empty).
//
// Entries that the input creates may be run: the process is forbidden to
// execute any program, so a run fails at its start whatever it names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "fuzz_checks.h"
#include "no_exec.h"
#include "service/dispatcher.h"
#include "service/launcher_service.h"

namespace {

using talvane::fuzz::check;
using talvane::fuzz::checkFailed;
using talvane::fuzz::hasRawControl;
using talvane::fuzz::isValidUtf8;
using json = nlohmann::json;

template <typename Call>
void checkAnswer(Call&& call, std::string_view message) {
    talvane::Result<std::string> answer = talvane::fail(talvane::ErrorKind::System, "not called");
    try {
        answer = call();
    } catch (const std::exception& e) {
        checkFailed("the dispatcher threw", e.what());
    } catch (...) {
        checkFailed("the dispatcher threw", message);
    }
    if (answer) {
        check(isValidUtf8(*answer) && !hasRawControl(*answer), "answer is not clean JSON text",
              *answer);
        check(!json::parse(*answer, nullptr, false).is_discarded(), "answer does not parse",
              *answer);
    } else {
        const std::string& text = answer.error().message;
        check(!text.empty(), "empty error text", message);
        check(isValidUtf8(text), "error text is not valid UTF-8", text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    talvane::fuzz::forbidProgramExecution();
    // No login shell to ask for PATH (it could not start anyway).
    ::setenv("SHELL", "/nonexistent/login-shell", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto service = talvane::LauncherService::createAt(":memory:");
    check(service.has_value(), "in-memory service did not open");
    const talvane::Dispatcher dispatcher(**service);

    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        const std::string_view line = input.substr(start, end - start);
        start = end + 1;

        checkAnswer([&] { return dispatcher.callMessage(line); }, line);

        const json message = json::parse(talvane::toValidUtf8(line), nullptr, false);
        if (message.is_object()) {
            const auto method = message.find("method");
            const auto args = message.find("args");
            if (method != message.end() && method->is_string()) {
                checkAnswer(
                    [&] {
                        return dispatcher.call(method->get_ref<const std::string&>(),
                                               args == message.end() ? json() : *args);
                    },
                    line);
            }
        }
    }
    (void)(*service)->close();
    return 0;
}
