#include "execution/event_json.h"

#include "core/json_text.h"

namespace talvane {

std::string encodeEventJson(const ExecutionEvent& event) {
    return toJson(event);
}

}  // namespace talvane
