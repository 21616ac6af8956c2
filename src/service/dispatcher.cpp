/*
 * Runs JSON messages against the methods of the launcher service. A message is parsed, its id is
 * looked up to find the method's name, and the handler under that name checks the argument count,
 * decodes the arguments, calls the service and encodes the answer. Handlers are built from the C++
 * signatures of the methods, so parameter types alone decide how arguments are read, which may be
 * left out and how they are listed. Both tables are filled in the constructor and only read
 * afterwards.
 */
#include "service/dispatcher.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include <fmt/format.h>

#include "core/json_text.h"
#include "core/text.h"
#include "core/texts.h"
#include "service/bridge_names.h"
#include "service/json_codec.h"
#include "service/launcher_service.h"

namespace talvane {

using json = nlohmann::json;

// The multiplication is meant to wrap at 32 bits. Empty text gives the starting value.
std::uint32_t fnv1a32(std::string_view text) {
    std::uint32_t hash = 2166136261u;
    for (const char c : text) {
        // Where char is signed, a byte such as 0xC3 would widen to 0xFFFFFFC3 and change the hash
        // of non-ASCII text, hence the cast.
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

// The id follows from the registered name, so renaming a method changes the id that callers have
// to send.
std::uint32_t methodId(std::string_view name) {
    std::string text(bridge::kMethodIdPrefix);
    text += name;
    return fnv1a32(text);
}

namespace {

// Deeper messages are refused before parsing (see jsonNestingExceeds).
constexpr int kMaxNesting = 64;

std::unexpected<Error> badArgs(const std::string& detail) {
    return fail(ErrorKind::Invalid, std::string(texts::kBadArguments) + detail);
}

// An argument that may be left out (only at the end).
template <typename T>
struct IsOptional : std::false_type {};
// The type alone makes a parameter optional: a std::optional may be left out, a plain string may
// not.
template <typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

// Between `required` and `expected` arguments (the optional ones last).
Status checkArity(const json& args, std::size_t required, std::size_t expected) {
    // Null stands for no arguments, which is what callMessage passes when a message has no args.
    if (!args.is_null() && !args.is_array()) return badArgs(std::string(texts::kArgumentsNotArray));
    const std::size_t count = args.is_array() ? args.size() : 0;
    if (count < required || count > expected) {
        // The message names the full count, also when fewer would do: a method of two parameters,
        // the last optional, takes one or two, and three are reported as 2 expected, 3 given.
        return badArgs(fmt::format(texts::kArgumentCount, expected, count));
    }
    return ok();
}

// One decoder per parameter type of the service's methods.
template <typename T>
Result<T> decodeArgument(const json& value, std::size_t index) = delete;

// Positions count from 1 in messages: index 0 is argument 1.
std::string argumentName(std::size_t index) {
    return fmt::format(texts::kArgumentPosition, index + 1);
}

// The general template is deleted, so registering a method with a parameter type that has no
// decoder here fails to compile instead of failing on a call.
template <>
Result<std::int64_t> decodeArgument(const json& value, std::size_t index) {
    return decodeInt64(value, argumentName(index));
}
template <>
Result<std::vector<std::int64_t>> decodeArgument(const json& value, std::size_t index) {
    return decodeIdList(value, argumentName(index));
}
template <>
Result<GroupInput> decodeArgument(const json& value, std::size_t index) {
    return decodeGroupInput(value, argumentName(index));
}
template <>
Result<EntryInput> decodeArgument(const json& value, std::size_t index) {
    return decodeEntryInput(value, argumentName(index));
}
template <>
Result<std::optional<ParameterValues>> decodeArgument(const json& value, std::size_t index) {
    return decodeParameterValues(value, argumentName(index));
}
template <>
Result<std::string> decodeArgument(const json& value, std::size_t index) {
    return decodeString(value, argumentName(index));
}
template <>
Result<std::optional<std::string>> decodeArgument(const json& value, std::size_t index) {
    // Null, sent or put in for a left-out argument, means no value; decodeString would refuse it.
    if (value.is_null()) return std::optional<std::string>();
    auto text = decodeString(value, argumentName(index));
    if (!text) return fail(text.error());
    return std::optional<std::string>(std::move(*text));
}

// What each parameter type is called in methods().
template <typename T>
constexpr std::string_view kArgumentKind = "?";
// Unlike a missing decoder, a missing name still compiles: the type is then listed as "?". A new
// parameter type needs an entry in both places.
template <>
constexpr std::string_view kArgumentKind<std::int64_t> = "integer";
template <>
constexpr std::string_view kArgumentKind<std::vector<std::int64_t>> = "integer list";
template <>
constexpr std::string_view kArgumentKind<GroupInput> = "GroupInput";
template <>
constexpr std::string_view kArgumentKind<EntryInput> = "EntryInput";
template <>
constexpr std::string_view kArgumentKind<std::optional<ParameterValues>> = "ParameterValues?";
template <>
constexpr std::string_view kArgumentKind<std::string> = "string";
template <>
constexpr std::string_view kArgumentKind<std::optional<std::string>> = "string?";

// The answer as JSON text: the value, "null" for a bare success, or the error.
template <typename T>
Result<std::string> encodeAnswer(const Result<T>& result) {
    if (!result) return fail(result.error());
    return toJson(*result);
}

// Not being a template, this one is preferred for a Status even where the overload above would
// match as well.
Result<std::string> encodeAnswer(const Status& status) {
    if (!status) return fail(status.error());
    return std::string("null");
}

// This text is JSON already, so it is passed on without encoding. Taking the answer as an rvalue
// lets the text be moved out.
Result<std::string> encodeAnswer(Result<JsonText>&& answer) {
    if (!answer) return fail(answer.error());
    return std::move(answer->text);
}

// Decodes every argument (the first fault in order is the answer), then
// calls the method and encodes what it returns.
template <typename R, typename... Params, std::size_t... I>
Result<std::string> invoke(LauncherService& service, R (LauncherService::*method)(Params...),
                           [[maybe_unused]] const json& args,
                           std::index_sequence<I...> /*indexes*/) {
    // A left-out optional argument is read as null.
    static const json absent;
    // When args is null its size is 0, so each index reads as absent and at() is not reached. A
    // method without parameters uses neither this nor args.
    [[maybe_unused]] const auto argument = [&](std::size_t index) -> const json& {
        return index < args.size() ? args.at(index) : absent;
    };
    // The braces fix the order of decoding from left to right. Each argument is decoded even after
    // a fault; the fold below then picks the first one, so with arguments 1 and 3 wrong, 1 is
    // reported.
    std::tuple<Result<std::decay_t<Params>>...> decoded{
        decodeArgument<std::decay_t<Params>>(argument(I), I)...};
    std::optional<Error> fault;
    [[maybe_unused]] const auto noteFault = [&fault](const auto& argument) {
        if (!fault && !argument) fault = argument.error();
    };
    (noteFault(std::get<I>(decoded)), ...);
    if (fault) return fail(*fault);
    // The decoded values live in the tuple until the call has returned, so a method may take them
    // by reference.
    return encodeAnswer((service.*method)(*std::get<I>(decoded)...));
}

}  // namespace

template <typename R, typename... Params>
void Dispatcher::add(std::string_view name, R (LauncherService::*method)(Params...)) {
    Handler handler = [method](LauncherService& service, const json& args) -> Result<std::string> {
        // Adds up one for each optional parameter: an integer and an optional string give 1, so
        // one to two arguments are accepted. The count fits only if the optional parameters come
        // last, as arguments go by position.
        constexpr std::size_t optional =
            (std::size_t{0} + ... + IsOptional<std::decay_t<Params>>::value);
        if (auto arity = checkArity(args, sizeof...(Params) - optional, sizeof...(Params)); !arity)
            return fail(arity.error());
        return invoke(service, method, args, std::index_sequence_for<Params...>{});
    };
    std::string key(name);
    std::vector<std::string> kinds{std::string(kArgumentKind<std::decay_t<Params>>)...};
    auto [it, inserted] = byName_.emplace(key, Method{key, std::move(kinds), std::move(handler)});
    // An unordered_map keeps its elements in place when it grows, so the pointer stays valid while
    // further methods are added.
    byId_[methodId(name)] = &it->second;
}

// The service is held by reference and must outlive the dispatcher.
Dispatcher::Dispatcher(LauncherService& service) : service_(service) {
    add("GetState", &LauncherService::GetStateJson);
    add("CreateGroup", &LauncherService::CreateGroup);
    add("UpdateGroup", &LauncherService::UpdateGroup);
    add("DeleteGroup", &LauncherService::DeleteGroup);
    add("ReorderGroups", &LauncherService::ReorderGroups);
    add("CreateEntry", &LauncherService::CreateEntry);
    add("UpdateEntry", &LauncherService::UpdateEntry);
    add("DeleteEntry", &LauncherService::DeleteEntry);
    add("MoveEntry", &LauncherService::MoveEntry);
    add("DuplicateEntry", &LauncherService::DuplicateEntry);
    add("ReorderEntries", &LauncherService::ReorderEntries);
    // The registered name need not be the C++ name; callers and ids go by the string.
    add("ExecuteEntry", &LauncherService::ExecuteEntryWith);
    add("StopEntry", &LauncherService::StopEntry);
    add("GetLiveRuns", &LauncherService::GetLiveRuns);
    add("RevealEntry", &LauncherService::RevealEntry);
    add("GetRunHistory", &LauncherService::GetRunHistory);
    add("ClearRunHistory", &LauncherService::ClearRunHistory);
    add("GetLastRuns", &LauncherService::GetLastRuns);
    add("SelectScript", &LauncherService::SelectScript);
    add("SelectDirectory", &LauncherService::SelectDirectory);
    add("SelectIconImage", &LauncherService::SelectIconImage);
    add("QuitApplication", &LauncherService::QuitApplication);
    add("ExportCatalogue", &LauncherService::ExportCatalogue);
    add("ImportCatalogue", &LauncherService::ImportCatalogue);
    add("CheckCommand", &LauncherService::CheckCommand);
}

std::vector<Dispatcher::MethodInfo> Dispatcher::methods() const {
    std::vector<MethodInfo> list;
    for (const auto& [name, method] : byName_) list.push_back({name, method.argumentKinds});
    // The table is unordered; sorting gives the list the same order on each call.
    std::ranges::sort(list, {}, &MethodInfo::name);
    return list;
}

// The name may come from outside, so it is made valid UTF-8 before it goes into the error text.
Result<std::string> Dispatcher::call(std::string_view method, const json& args) const {
    const auto it = byName_.find(std::string(method));
    if (it == byName_.end())
        return fail(ErrorKind::NotFound, std::string(texts::kUnknownMethod) + toValidUtf8(method));
    try {
        return it->second.handler(service_, args);
    } catch (const std::exception& e) {
        // Handlers report errors as values; this only guards against a
        // library throwing on input nobody foresaw.
        return fail(ErrorKind::System, e.what());
    }
}

// Goes through call() by name instead of running the handler directly, so both ways in share its
// guard against exceptions.
Result<std::string> Dispatcher::callById(std::uint32_t id, const json& args) const {
    const auto it = byId_.find(id);
    if (it == byId_.end())
        return fail(ErrorKind::NotFound, fmt::format("{}{}", texts::kUnknownMethod, id));
    return call(it->second->name, args);
}

Result<std::string> Dispatcher::callMessage(std::string_view messageJson) const {
    if (jsonNestingExceeds(messageJson, kMaxNesting))
        return fail(ErrorKind::Invalid, texts::kNestingTooDeep);
    const json message = json::parse(toValidUtf8(messageJson), nullptr, false);
    if (message.is_discarded() || !message.is_object()) {
        return fail(ErrorKind::Invalid, texts::kMessageNotObject);
    }
    const auto id = message.find("id");
    // The parser stores non-negative integers as unsigned, so -1, 1.5 and "7" are refused here.
    // Without the upper bound, 4294967296 would be cut to 0 when read as 32 bits and could reach
    // another method.
    if (id == message.end() || !id->is_number_unsigned() ||
        id->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return fail(ErrorKind::Invalid, texts::kMessageWithoutId);
    }
    const auto args = message.find("args");
    return callById(id->get<std::uint32_t>(), args == message.end() ? json() : *args);
}

}  // namespace talvane
