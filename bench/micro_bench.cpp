// Micro-benchmarks: shell-word splitting, the tail buffer and the event JSON
// encoder, each paired with a floor (the least work the same job needs)
// measured in the same run. Google Benchmark's own table goes to standard
// error; standard output gets one line per pair with the ratio of the
// medians.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "execution/event_json.h"
#include "execution/execution_events.h"
#include "execution/shell_words.h"
#include "execution/tail_buffer.h"
#include "service/json_codec.h"

namespace {

using talvane::ExecutionEvent;

// ---- shell-word splitting ----

// A realistic argument line: options, quoted parts, an escape, Chinese text.
const std::string kArgumentLine =
    "--config ~/work/app.toml --name \"hello world\" 'single $quoted' plain\\ escaped "
    "--title \"部署 生产环境\" -v -v --retries=3 \"a\\\"b\" ''";

void ShellWords(benchmark::State& state) {
    for (auto _ : state) {
        auto words = talvane::splitShellWords(kArgumentLine);
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kArgumentLine.size()));
}

// Floor: cutting the same line at spaces into a vector of strings.
void ShellWordsFloor(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<std::string> words;
        std::string_view rest = kArgumentLine;
        while (!rest.empty()) {
            const std::size_t space = rest.find(' ');
            const std::string_view word = rest.substr(0, space);
            if (!word.empty()) words.emplace_back(word);
            if (space == std::string_view::npos) break;
            rest.remove_prefix(space + 1);
        }
        benchmark::DoNotOptimize(words);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kArgumentLine.size()));
}

// ---- tail buffer ----

std::string outputText(std::size_t size) {
    std::string text;
    text.reserve(size + 80);
    for (int line = 0; text.size() < size; ++line) {
        text += "000000" + std::to_string(line) + " some output of a build step, 进度 42%\n";
    }
    text.resize(size);
    return text;
}

// The chunk size is the argument: 256 bytes (a chatty line-by-line child),
// 64 KiB (a full pipe read).
void TailBufferWrite(benchmark::State& state) {
    const std::string chunk = outputText(static_cast<std::size_t>(state.range(0)));
    talvane::TailBuffer tail;
    for (auto _ : state) benchmark::DoNotOptimize(tail.write(chunk));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Floor: keeping the last 12 KiB in a ring: every byte of a small chunk is
// copied once, of a big chunk only its last 12 KiB.
void TailBufferWriteFloor(benchmark::State& state) {
    const std::string chunk = outputText(static_cast<std::size_t>(state.range(0)));
    constexpr std::size_t kCapacity = talvane::TailBuffer::kCapacity;
    std::vector<char> ring(kCapacity);
    std::size_t head = 0;
    for (auto _ : state) {
        std::string_view data = chunk;
        if (data.size() > kCapacity) data = data.substr(data.size() - kCapacity);
        const std::size_t first = std::min(data.size(), kCapacity - head);
        std::memcpy(ring.data() + head, data.data(), first);
        std::memcpy(ring.data(), data.data() + first, data.size() - first);
        head = (head + data.size()) % kCapacity;
        benchmark::DoNotOptimize(ring.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// ---- event JSON ----

ExecutionEvent eventOf(std::size_t size) {
    return talvane::outputEvent(7, "构建 前端", "stdout", outputText(size));
}

// The text as the service sends it: the event record to compact JSON.
void EventJson(benchmark::State& state) {
    const ExecutionEvent event = eventOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text = talvane::encodeEventJson(event);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

// Floor: what every encoder has to do at least, one copy of the text into a
// new string.
void EventJsonFloor(benchmark::State& state) {
    const ExecutionEvent event = eventOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text;
        text.reserve(event.text.size() + 256);
        text.append("{\"entryId\":7,\"text\":\"");
        text.append(event.text);
        text.append("\"}");
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

BENCHMARK(ShellWords);
BENCHMARK(ShellWordsFloor);
BENCHMARK(TailBufferWrite)->Arg(256)->Arg(64 << 10);
BENCHMARK(TailBufferWriteFloor)->Arg(256)->Arg(64 << 10);
BENCHMARK(EventJson)->Arg(256)->Arg(64 << 10);
BENCHMARK(EventJsonFloor)->Arg(256)->Arg(64 << 10);

// Keeps the median of every benchmark (or its only run) by name, and shows
// Google Benchmark's usual table on standard error.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> nanoseconds;

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (!median && !single) continue;
            // GetAdjustedRealTime is in the run's time unit; the multiplier
            // turns seconds into that unit.
            const double perIteration =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
            nanoseconds[run.run_name.str()] = perIteration;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

std::string duration(double ns) {
    char text[32];
    if (ns < 1000) {
        std::snprintf(text, sizeof text, "%.0f ns", ns);
    } else if (ns < 1e6) {
        std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    }
    return text;
}

void printPair(const Collector& results, const char* label, const std::string& name,
               const std::string& floorName, const char* floorLabel, double bytes) {
    const auto it = results.nanoseconds.find(name);
    const auto floor = results.nanoseconds.find(floorName);
    if (it == results.nanoseconds.end() || floor == results.nanoseconds.end()) return;
    std::string rate;
    if (bytes > 0) {
        char text[48];
        std::snprintf(text, sizeof text, " (%.0f MiB/s)", bytes / (it->second * 1e-9) / 1048576.0);
        rate = text;
    }
    std::printf("8 %s: %s%s | floor %s %s | ratio %.2f\n", label, duration(it->second).c_str(),
                rate.c_str(), floorLabel, duration(floor->second).c_str(),
                it->second / floor->second);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Collector collector;
    collector.SetOutputStream(&std::cerr);
    collector.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const double line = static_cast<double>(kArgumentLine.size());
    printPair(collector, "shell-word splitting (one argument line)", "ShellWords",
              "ShellWordsFloor", "split at spaces", line);
    printPair(collector, "tail buffer write, 256 B chunks", "TailBufferWrite/256",
              "TailBufferWriteFloor/256", "ring copy", 256);
    printPair(collector, "tail buffer write, 64 KiB chunks", "TailBufferWrite/65536",
              "TailBufferWriteFloor/65536", "ring copy", 65536);
    printPair(collector, "event JSON, 256 B output event", "EventJson/256", "EventJsonFloor/256",
              "one copy", 256);
    printPair(collector, "event JSON, 64 KiB output event", "EventJson/65536",
              "EventJsonFloor/65536", "one copy", 65536);
    std::fflush(stdout);
    return 0;
}
