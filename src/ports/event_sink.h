#pragma once

#include <cstdint>

namespace talvane {

// One event of a run (execution/execution_records.h): the service passes it
// on as the executor made it.
struct ExecutionEvent;

// Where the service's events go: the page's event bus in the window, event
// lines in the headless driver. The events are records; a sink encodes them
// (execution/event_json.h) when they leave the process. The methods may be
// called from any thread and must not call back into the service.
class EventSink {
public:
    virtual ~EventSink() = default;
    // "execution:log": a run started, printed or finished.
    virtual void executionLog(const ExecutionEvent& event) = 0;
    // "execution:open-log": the page is to show this entry's log.
    virtual void openLog(std::int64_t entryId) = 0;
};

}  // namespace talvane
