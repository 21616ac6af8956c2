// Runs a script of a page that falls behind through the real event queue and
// prints what the page gets, for the page's own tests to compare with
// appending every read (frontend/tests/logText.queue-equivalence.ts).
//
// Standard input: {"steps": [...]}, each step one of
//   {"op": "started" | "finished", "run": N}
//   {"op": "output", "run": N, "text": "...", "stream": "stdout"}
//   {"op": "take"}    the page takes one batch
//   {"op": "drain"}   the page takes every batch there is
//   anything else (a page-side step such as "clear") is passed over.
// Events are made as the service makes them and pushed while the page does
// not listen, so a run's output waits and merges. Standard output: one
// JSON array per take or drain step and one for the drain at the end, each
// with the data of the events handed over, in order.
#include <iostream>
#include <iterator>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "execution/execution_events.h"
#include "shell/page/event_queue.h"

namespace {

using nlohmann::json;
using talvane::EventQueue;

json takeBatches(EventQueue& queue, bool all) {
    json events = json::array();
    queue.setReady(true);
    while (auto batch = queue.takeBatch()) {
        for (json& event : json::parse(batch->eventsJson())) {
            events.push_back(std::move(event["data"]));
        }
        queue.batchDone(batch->sequence);
        if (!all) break;
    }
    queue.setReady(false);
    return events;
}

}  // namespace

int main() {
    const std::string input(std::istreambuf_iterator<char>(std::cin), {});
    const json script = json::parse(input, nullptr, false);
    if (script.is_discarded() || !script.contains("steps")) {
        std::cerr << "event_queue_probe: expected {\"steps\": [...]} on standard input\n";
        return 2;
    }
    EventQueue queue;
    json deliveries = json::array();
    for (const json& step : script["steps"]) {
        const std::string op = step.value("op", "");
        const std::int64_t run = step.value("run", std::int64_t{0});
        const std::string name = "条目 " + std::to_string(run);
        talvane::ExecutionEvent event;
        if (op == "take" || op == "drain") {
            deliveries.push_back(takeBatches(queue, op == "drain"));
            continue;
        }
        if (op == "started") {
            event = talvane::startedEvent(run, name, "2026-01-01 00:00:00");
        } else if (op == "output") {
            event = talvane::outputEvent(run, name, step.value("stream", "stdout"),
                                         step.at("text").get<std::string>());
        } else if (op == "finished") {
            talvane::ExecutionResult result;
            result.entryId = run;
            result.status = talvane::RunStatus::Success;
            event = talvane::finishedEvent(name, result);
        } else {
            continue;
        }
        queue.push(std::move(event), true);
    }
    deliveries.push_back(takeBatches(queue, true));
    for (const json& delivery : deliveries) std::cout << delivery.dump() << '\n';
    return 0;
}
