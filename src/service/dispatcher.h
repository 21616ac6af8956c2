#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace talvane {

class LauncherService;

// 32-bit FNV-1a of text.
std::uint32_t fnv1a32(std::string_view text);

// The method id the page sends: fnv1a32(bridge::kMethodIdPrefix + name).
std::uint32_t methodId(std::string_view name);

// The bridge's method table: decodes positional JSON arguments, calls the
// service and encodes the result as JSON text. Never throws; bad input gives
// "未知的方法: <name>" or "参数格式不正确: <detail>". Thread-safe (the table
// is read-only after construction).
class Dispatcher {
public:
    explicit Dispatcher(LauncherService& service);

    // args: the JSON array of positional arguments. Result: JSON text
    // ("null" for operations that answer nothing), or the service's error.
    Result<std::string> call(std::string_view method, const nlohmann::json& args) const;
    Result<std::string> callById(std::uint32_t id, const nlohmann::json& args) const;

    // Parses a whole message ({"id": N, "args": [...]}) as the page's bridge
    // sends it and calls the method.
    Result<std::string> callMessage(std::string_view messageJson) const;

    // Every method with the kinds of its arguments in order ("integer",
    // "integer list", "GroupInput", "EntryInput"), sorted by name.
    struct MethodInfo {
        std::string name;
        std::vector<std::string> argumentKinds;
    };
    std::vector<MethodInfo> methods() const;

private:
    using Handler = std::function<Result<std::string>(LauncherService&, const nlohmann::json&)>;
    struct Method {
        std::string name;
        std::vector<std::string> argumentKinds;
        Handler handler;
    };
    // Registers a service method under name; its arguments are decoded by
    // their parameter types.
    template <typename R, typename... Params>
    void add(std::string_view name, R (LauncherService::*method)(Params...));
    LauncherService& service_;
    std::unordered_map<std::string, Method> byName_;
    std::unordered_map<std::uint32_t, const Method*> byId_;
};

}  // namespace talvane
