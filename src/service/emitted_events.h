#pragma once

// What the service emits through its event port (ports/event_sink.h), for the
// layers above it that deliver the events: a run's events (ExecutionEvent
// under kExecutionLogEvent) and an entry id under kExecutionOpenLogEvent, with
// their one JSON encoder.
#include "execution/event_json.h"
#include "execution/execution_records.h"
