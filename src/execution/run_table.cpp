/*
 * Keeps the runs in progress by entry id, each with the tail of its output, a stop flag and a
 * signal fired at its end. A run enters the table through start, is marked by requestStop and
 * leaves through finish, which wakes whoever waits on its signal. The table's mutex may be held
 * while a run's own is taken, so code holding a run's mutex must not call into the table.
 */
#include "execution/run_table.h"

#include "core/text.h"

namespace talvane {

namespace {

// Dropped text is given back once it is at least this large and half the buffer.
constexpr std::size_t kCompactBytes = 64u << 10;

}  // namespace

std::uint64_t LiveOutput::append(std::string_view chunk) {
    // Bytes that are not UTF-8 reach the page as U+FFFD, and count as such.
    std::string valid;
    for (std::size_t pos = 0; pos < chunk.size();) {
        const DecodedChar c = decodeUtf8(chunk, pos);
        if (!c.valid) {
            valid = toValidUtf8(chunk);
            // The view now points into valid, which is therefore declared outside the loop.
            chunk = valid;
            break;
        }
        pos += c.length;
    }
    const std::size_t units = utf16Units(chunk);
    const std::lock_guard lock(mutex_);
    // Counts dropped text too, so positions keep growing; a snapshot with end 10 and 4 units of
    // text starts at position 6.
    end_ += units;
    if (units_ == 0) return end_;
    data_.append(chunk);
    keptUnits_ += units;
    while (keptUnits_ > units_ && begin_ < data_.size()) {
        const std::size_t lead = utf16UnitsOfLead(data_[begin_]);
        // Whole characters go, and at least units_ units stay: with a limit of 4 and 5 kept, a
        // leading two-unit character remains, since dropping it would leave 3.
        if (keptUnits_ - lead < units_) break;
        keptUnits_ -= lead;
        ++begin_;
        while (begin_ < data_.size() && isUtf8Continuation(data_[begin_])) ++begin_;
    }
    // Waiting until half the buffer is dropped means an erase never moves more bytes than it
    // frees.
    if (begin_ >= kCompactBytes && begin_ * 2 >= data_.size()) {
        data_.erase(0, begin_);
        begin_ = 0;
    }
    return end_;
}

LiveOutput::Snapshot LiveOutput::snapshot() const {
    const std::lock_guard lock(mutex_);
    return {data_.substr(begin_), end_};
}

void DoneSignal::fire() {
    {
        const std::lock_guard lock(mutex_);
        fired_ = true;
    }
    changed_.notify_all();
}

bool DoneSignal::waitFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    // The predicate makes a signal fired before the wait count at once; false means the limit
    // passed first.
    return changed_.wait_for(lock, limit, [this] { return fired_; });
}

void RunningExecution::requestStop() {
    const std::lock_guard lock(mutex_);
    stopRequested_ = true;
}

bool RunningExecution::wasStopRequested() {
    const std::lock_guard lock(mutex_);
    return stopRequested_;
}

Result<std::shared_ptr<RunningExecution>> RunTable::start(
    std::int64_t id, RunInfo info, const std::function<Result<pid_t>()>& starter) {
    const std::lock_guard lock(mutex_);
    if (runs_.contains(id)) return fail(ErrorKind::AlreadyRunning, kAlreadyRunning);
    // Runs under the table's lock, so two starts of one id cannot both launch; the starter must
    // not call the table. A failure leaves no entry.
    auto pid = starter();
    if (!pid) return fail(pid.error());
    auto run = std::make_shared<RunningExecution>(*pid, std::move(info));
    runs_.emplace(id, run);
    return run;
}

void RunTable::finish(std::int64_t id, const std::shared_ptr<RunningExecution>& run) {
    const std::lock_guard lock(mutex_);
    const auto it = runs_.find(id);
    // Comparing the run as well as the id keeps a late or repeated finish from removing a newer
    // run of the same entry.
    if (it == runs_.end() || it->second != run) return;
    runs_.erase(it);
    run->done().fire();
}

std::shared_ptr<RunningExecution> RunTable::requestStop(std::int64_t id) {
    const std::lock_guard lock(mutex_);
    const auto it = runs_.find(id);
    if (it == runs_.end()) return nullptr;
    it->second->requestStop();
    return it->second;
}

std::vector<std::int64_t> RunTable::ids() const {
    const std::lock_guard lock(mutex_);
    std::vector<std::int64_t> ids;
    ids.reserve(runs_.size());
    for (const auto& [id, run] : runs_) ids.push_back(id);
    return ids;
}

std::vector<LiveRun> RunTable::live() const {
    std::vector<std::pair<std::int64_t, std::shared_ptr<RunningExecution>>> runs;
    {
        const std::lock_guard lock(mutex_);
        // The copied pointers keep each run alive even if it finishes meanwhile.
        runs.assign(runs_.begin(), runs_.end());
    }
    // Each run's own locks are taken once the table's is let go.
    std::vector<LiveRun> live;
    live.reserve(runs.size());
    for (const auto& [id, run] : runs) {
        LiveOutput::Snapshot output = run->output().snapshot();
        LiveRun& item = live.emplace_back();
        item.entryId = id;
        item.entryName = run->info().entryName;
        item.startedAt = run->info().startedAt;
        item.output = std::move(output.text);
        item.outputEnd = static_cast<std::int64_t>(output.end);
        item.stopping = run->wasStopRequested();
    }
    return live;
}

}  // namespace talvane
