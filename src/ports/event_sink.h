#pragma once

#include <string>

namespace talvane {

// Where the service's events go: the page's event bus in the window, event
// lines in the headless driver. emit may be called from any thread and must
// not call back into the service.
class EventSink {
public:
    virtual ~EventSink() = default;
    // name: "execution:log" or "execution:open-log"; dataJson: the payload as
    // JSON text (valid UTF-8).
    virtual void emit(const std::string& name, std::string dataJson) = 0;
};

}  // namespace talvane
