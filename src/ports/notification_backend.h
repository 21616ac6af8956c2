#pragma once

#include <functional>
#include <map>
#include <string>

#include "core/result.h"

namespace talvane {

struct NotificationOptions {
    std::string id;
    std::string title;
    std::string body;
    std::string threadId;
    std::map<std::string, std::string> userInfo;
};

struct NotificationResponse {
    std::string actionIdentifier;  // "DEFAULT_ACTION" for a click on the notification
    std::map<std::string, std::string> userInfo;
};

struct NotificationResponseResult {
    NotificationResponse response;
    std::string error;  // empty when the response carries no failure
};

// The system notification service, as the completion notifier uses it.
class NotificationBackend {
public:
    virtual ~NotificationBackend() = default;
    virtual Status startup() = 0;
    virtual Status shutdown() = 0;
    virtual Result<bool> requestAuthorization() = 0;
    virtual Result<bool> checkAuthorization() = 0;
    virtual Status send(const NotificationOptions& options) = 0;
    // Registers the click handler; called on whatever thread the backend uses.
    virtual void onResponse(std::function<void(const NotificationResponseResult&)> callback) = 0;
};

}  // namespace talvane
