// A run's output path on arbitrary bytes: chunks of child output go through
// the stream writers into the tail buffer and out as events, encoded as the
// service encodes them for the page and the headless driver; at the end the
// result carries the tail. Every encoded event and result must be valid
// UTF-8 JSON that parses back to what was sent (valid text unchanged), and
// the tail must hold the last 12288 bytes from the first line that starts
// in them, marked when cut. With the
// shell's event queue built in, the events also go through the batch script
// that hands them to the page, which must be exactly a call with one JSON
// array holding the run's output merged into one event.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "execution/event_json.h"
#include "execution/execution_events.h"
#include "execution/stream_writer.h"
#include "execution/tail_buffer.h"
#include "fuzz_checks.h"
#include "service/json_codec.h"
#include "shell/page/event_queue.h"
#include "support/reference_event_json.h"

namespace {

using talvane::fuzz::check;
using talvane::fuzz::hasRawControl;
using talvane::fuzz::isValidUtf8;
using json = nlohmann::ordered_json;

constexpr std::size_t kMaxOutput = 1u << 20;
constexpr std::size_t kChunkSizes[] = {1,    2,     3,     7,     64,    511,
                                       4096, 12287, 12288, 12289, 40000, 65536};

const std::vector<std::string> kEventKeys = {
    "entryId", "entryName", "kind",      "stream",     "text",      "status",
    "error",   "exitCode",  "timestamp", "durationMs", "outputEnd", "stderrRanges"};
const std::vector<std::string> kResultKeys = {"entryId",   "status",  "message",
                                              "output",    "error",   "exitCode",
                                              "startedAt", "endedAt", "durationMs"};

// Parses encoded JSON after checking the text itself; the object's keys must
// come in the given order.
json parseObject(const std::string& text, const std::vector<std::string>& keys) {
    check(isValidUtf8(text), "encoded JSON is not valid UTF-8", text);
    check(!hasRawControl(text), "encoded JSON holds a raw control character", text);
    json parsed = json::parse(text, nullptr, false);
    check(!parsed.is_discarded(), "encoded JSON does not parse", text);
    check(parsed.is_object() && parsed.size() == keys.size(), "encoded JSON has other keys", text);
    std::size_t i = 0;
    for (const auto& [key, value] : parsed.items()) {
        check(key == keys[i++], "encoded JSON keys out of order", text);
    }
    return parsed;
}

// A text field that came from bytes: valid bytes arrive unchanged, others as
// valid UTF-8 of bounded length.
void checkCarried(const json& value, std::string_view sent, const char* what) {
    check(value.is_string(), what);
    const std::string& got = value.get_ref<const std::string&>();
    if (isValidUtf8(sent)) {
        check(got == sent, what, got);
    } else {
        check(got.size() <= 3 * sent.size(), what, got);
    }
}

struct Xorshift {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const unsigned shape = data[0];
    const std::string_view payload(reinterpret_cast<const char*>(data + 2), size - 2);

    // The payload repeated up to 128 times, so that long outputs reach the
    // tail buffer's cut; the entry name is a slice of it.
    std::string output;
    for (unsigned i = 0; i < (1u << (shape & 7u)) && output.size() < kMaxOutput; ++i) {
        output.append(payload.substr(0, kMaxOutput - output.size()));
    }
    const std::string name(payload.substr(0, (shape >> 3) * 3));
    const std::int64_t entryId = static_cast<std::int64_t>(size) * 7919 - 40000;

    std::vector<std::string> encodedEvents;
    std::vector<talvane::ExecutionEvent> emitted;
    std::string lastStream;
    // What each stream's events carried, and what the tail buffer must hold
    // of them: the last kCapacity bytes, cut at a character boundary.
    std::string streamed[2];
    std::string expectedTail;
    bool truncated = false;
    // Whether the retained bytes start a line: the byte cut off before them
    // was a line feed (and no character's rest was cut after it).
    bool tailAtLineStart = true;
    const talvane::ExecutionEventEmitter emit = [&](const talvane::ExecutionEvent& event) {
        // As the service sends it to the page and the driver.
        std::string encoded = talvane::encodeEventJson(event);
        check(encoded == talvane::testing::referenceEventJson(event),
              "direct encoding differs from the JSON tree's", encoded);
        const auto parsed = parseObject(encoded, kEventKeys);
        check(parsed["entryId"] == entryId, "event entryId changed", encoded);
        check(parsed["kind"] == "output" && parsed["stream"] == lastStream,
              "event kind or stream changed", encoded);
        check(!event.text.empty(), "an event without text", encoded);
        checkCarried(parsed["text"], event.text, "event text not carried");
        checkCarried(parsed["entryName"], name, "event entry name not carried");
        streamed[lastStream == "stderr" ? 1 : 0] += event.text;
        expectedTail += event.text;
        bool cut = false;
        if (expectedTail.size() > talvane::TailBuffer::kCapacity) {
            const std::size_t dropped = expectedTail.size() - talvane::TailBuffer::kCapacity;
            tailAtLineStart = expectedTail[dropped - 1] == '\n';
            expectedTail.erase(0, dropped);
            truncated = cut = true;
        }
        // As the buffer does it, at a cut only: the rest of a character.
        if (cut) {
            const std::size_t rest = talvane::leadingUtf8Continuation(expectedTail);
            if (rest > 0) tailAtLineStart = false;
            expectedTail.erase(0, rest);
        }
        encodedEvents.push_back(std::move(encoded));
        emitted.push_back(event);
    };

    talvane::TailBuffer tail;
    talvane::ExecutionStreamWriter out(entryId, name, "stdout", tail, emit);
    talvane::ExecutionStreamWriter err(entryId, name, "stderr", tail, emit);

    std::string written[2];
    std::size_t total = 0;
    Xorshift random{0x9E3779B9u ^ (static_cast<std::uint32_t>(data[1]) << 8) ^
                    static_cast<std::uint32_t>(size)};
    for (std::size_t pos = 0; pos < output.size();) {
        const std::uint32_t r = random.next();
        // Past a thousand chunks the rest goes in large ones, which keeps
        // one input's work bounded.
        const std::size_t want =
            encodedEvents.size() < 1000 ? kChunkSizes[r % std::size(kChunkSizes)] : 65536;
        const std::string_view chunk = std::string_view(output).substr(pos, want);
        const int stream = (r >> 8) & 1;
        lastStream = stream == 1 ? "stderr" : "stdout";
        const std::size_t before = encodedEvents.size();
        const std::size_t n = stream == 1 ? err.write(chunk) : out.write(chunk);
        check(n == chunk.size(), "writer did not answer the chunk's length");
        check(encodedEvents.size() <= before + 1, "a chunk gave more than one event");
        written[stream] += chunk;
        pos += chunk.size();
        total += chunk.size();
    }
    check(out.write({}) == 0 && err.write({}) == 0, "empty write answered bytes");
    lastStream = "stdout";
    out.flush();
    lastStream = "stderr";
    err.flush();
    // Held-back bytes went out late, never lost or doubled.
    check(streamed[0] == written[0] && streamed[1] == written[1],
          "a stream's events do not add up to its bytes");

    const std::string tailText = tail.str();
    const std::string marker = "\u2026\n";
    // A cut tail starts with a whole line: the rest of a line whose start
    // was cut off goes, unless it is all there is.
    std::string_view shownTail = expectedTail;
    if (truncated && !tailAtLineStart) {
        const std::size_t lineFeed = shownTail.find('\n');
        if (lineFeed != std::string_view::npos && lineFeed + 1 < shownTail.size()) {
            shownTail.remove_prefix(lineFeed + 1);
        }
    }
    check(tailText == (truncated ? marker : "") + std::string(shownTail),
          "tail buffer does not hold the last bytes from a line's start", tailText);
    check(truncated == (total > talvane::TailBuffer::kCapacity), "truncation mark wrong", tailText);

    talvane::ExecutionResult result;
    result.entryId = entryId;
    result.status = talvane::RunStatus::Failed;
    result.message = "执行失败";
    result.output = std::string(talvane::trimSpace(tailText));
    result.error = name;
    result.exitCode = static_cast<int>(shape) - 128;
    result.durationMs = static_cast<std::int64_t>(total);
    const std::string encodedResult = talvane::encodeJson(nlohmann::ordered_json(result));
    const auto parsedResult = parseObject(encodedResult, kResultKeys);
    checkCarried(parsedResult["output"], result.output, "result output not carried");
    checkCarried(parsedResult["error"], name, "result error not carried");

    const talvane::ExecutionEvent finished = talvane::finishedEvent(name, result);
    const auto parsedFinished = parseObject(talvane::encodeEventJson(finished), kEventKeys);
    check(parsedFinished["kind"] == "finished", "finished event kind changed");

    // The page's batch: a script that calls the runtime with one JSON array of
    // {name, data}, nothing before or after it. Held until the page listens,
    // the run's output events merge into one: the last event's fields with the
    // end of the whole text, cut at a character boundary past the bound.
    constexpr std::size_t kRunTextBound = 4096;
    talvane::EventQueue queue(talvane::EventQueue::Limits{64u << 20, 64u << 20, kRunTextBound});
    std::string allText;
    for (std::size_t i = 0; i < emitted.size(); ++i) {
        allText += json::parse(encodedEvents[i])["text"].get<std::string>();
        queue.push(emitted[i], false);
    }
    queue.setReady(true);
    if (!encodedEvents.empty()) {
        const auto batch = queue.takeBatch();
        check(batch.has_value(), "queued events gave no batch");
        const std::string& script = batch->script;
        const std::string_view prefix = "void window.__talvane.dispatch(";
        const std::string_view suffix = ");";
        check(script.starts_with(prefix) && script.ends_with(suffix), "batch script shape", script);
        const std::string_view array(script.data() + prefix.size(),
                                     script.size() - prefix.size() - suffix.size());
        check(isValidUtf8(array) && !hasRawControl(array), "batch is not clean JSON text");
        const auto events = json::parse(array, nullptr, false);
        check(events.is_array() && events.size() == 1 && batch->eventCount == 1,
              "a run's waiting output is not one event");
        check(events[0].size() == 2 && events[0]["name"] == "execution:log",
              "batch element is not the run's event");
        const std::string kept = events[0]["data"]["text"];
        check(allText.ends_with(kept), "merged text is not the end of the run's text", kept);
        if (allText.size() <= kRunTextBound) {
            check(kept == allText, "merged text lost a part", kept);
        } else {
            check(kept.size() >= kRunTextBound && kept.size() < kRunTextBound + 4,
                  "merged text not cut to the bound", kept);
        }
        // The encoder's output is canonical: the merged event is the last
        // event with the merged text, byte for byte.
        json last = json::parse(encodedEvents.back());
        last["text"] = kept;
        // Where standard error lies in the kept text: the events' texts in
        // UTF-16 units with the cut front skipped, marked where both streams
        // are left, adjacent stderr reads as one range.
        std::int64_t skip = static_cast<std::int64_t>(talvane::utf16Units(allText)) -
                            static_cast<std::int64_t>(talvane::utf16Units(kept));
        std::vector<std::pair<std::int64_t, bool>> parts;
        for (std::size_t i = 0; i < emitted.size(); ++i) {
            // The text as sent (invalid bytes as U+FFFD), as the queue counts it.
            const std::string sent = json::parse(encodedEvents[i])["text"].get<std::string>();
            const talvane::ExecutionEvent& event = emitted[i];
            auto units = static_cast<std::int64_t>(talvane::utf16Units(sent));
            const std::int64_t cut = std::min(units, skip);
            skip -= cut;
            units -= cut;
            if (units > 0) parts.emplace_back(units, event.stream == "stderr");
        }
        const auto onStderr = [](const auto& part) { return part.second; };
        json ranges = json::array();
        if (std::ranges::any_of(parts, onStderr) && !std::ranges::all_of(parts, onStderr)) {
            std::int64_t at = 0;
            for (const auto& [units, stderrText] : parts) {
                if (stderrText) {
                    if (!ranges.empty() && ranges.back() == at) {
                        ranges.back() = at + units;
                    } else {
                        ranges.push_back(at);
                        ranges.push_back(at + units);
                    }
                }
                at += units;
            }
        }
        last["stderrRanges"] = ranges;
        check(talvane::encodeJson(events[0]["data"]) == talvane::encodeJson(last),
              "merged event differs from the last event", array);
        check(queue.queuedEvents() == 0, "an event beside the run's event");
    }
    return 0;
}
