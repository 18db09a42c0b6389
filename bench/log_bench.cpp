// The logger measured side by side with its peers, in one run, in
// interleaved rounds (each figure: min / median / max over the rounds):
//   - spdlog, async with one pool thread and a rotating file sink, with its
//     blocking and its overrun policy;
//   - a lock-free ring floor: the message formatted with snprintf into a
//     slot, one polling writer that makes the line with the logger's own
//     formatter and writes it like the logger does;
//   - the design's own floor (caller side only): format, allocate a record
//     from the logger's pool, push it into the logger's queue.
// Every peer writes the same line. Figures: caller p50/p99/p99.9 with 1 and
// 4 producers, in bursts and paced at one call per 20 us; writer CPU per
// line and the time for a million lines until the file is closed; drops
// and caller cost with a full queue. Ratios are the logger's against
// spdlog-async (blocking) and the ring.
//
//   log_bench [rounds]   (default 5; the work folder is a fresh one in %TEMP%)
#include <windows.h>

#include <x86intrin.h> // __rdtsc, _mm_pause; mingw-w64's <intrin.h> clashes with clang 19's

#include "bench_support.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <spdlog/async.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/spdlog.h>

#include "layout/product_layout.h"
#include "log/local_clock.h"
#include "log/log_file_output.h"
#include "log/log_line.h"
#include "log/log_paths.h"
#include "log/log_queue.h"
#include "log/log_record.h"
#include "log/log_report.h"
#include "log/logger_manager.h"
#include "util/win_handles.h"

namespace {

using bench::makeFolders;
using bench::now;
using bench::removeTree;

// The line every peer writes: time, level, origin and this message.
constexpr char kFormat[] = "Record %d read, value=%u (%s)";
constexpr char kSource[] = "shm_access";
constexpr char kFunction[] = "read_record";
constexpr int kLine = 120;
constexpr uint64_t kCode = 0x0100FE6100000000ULL;

// Four producers at 20,000 calls make 80,000 records, which must stay below kLatencyQueue
// (131,072) for a burst to pass without drops or blocking.
constexpr int kBurstCalls = 20000; // per producer
constexpr int kPacedCalls = 2000;  // per producer
constexpr double kPacedPeriod = 20e-6;
constexpr int kMillion = 1000000;
constexpr int kFullQueue = 1000; // the queue's size in the full-queue run
constexpr int kFullCalls = 100000;
constexpr size_t kLatencyQueue = 131072; // holds every burst: nothing is dropped

// ---- clock: the time-stamp counter, calibrated against the performance counter.
double g_secondsPerTick = 0;
// Compares both clocks across a 100 ms sleep: a counter that moves by 300,000,000 in that time
// gives about 0.33 ns per tick. g_secondsPerTick is 0 until this has run and callerLatency()
// divides by it, so main() calls it before timing a peer.
void calibrate() {
    double t0 = now();
    unsigned long long c0 = __rdtsc();
    Sleep(100);
    g_secondsPerTick = (now() - t0) / static_cast<double>(__rdtsc() - c0);
}
inline unsigned long long ticks() {
    return __rdtsc();
}

// A FILETIME counts units of 100 ns in two 32-bit halves, hence the shift and the factor 1e-7: a
// low half of 10,000,000 with a high half of 0 is one second.
double cpuSeconds(const FILETIME& kernel, const FILETIME& user) {
    auto value = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                                   t.dwLowDateTime) *
               1e-7;
    };
    return value(kernel) + value(user);
}
// Covers all threads of the process, the peers' writers included; millionLines() subtracts
// threadCpu() from it to get the writer's share. The creation and exit times are asked for only
// because the call demands them.
double processCpu() {
    FILETIME c, e, k, u;
    GetProcessTimes(GetCurrentProcess(), &c, &e, &k, &u);
    return cpuSeconds(k, u);
}
// Counts the calling thread alone, so it has to be read on the thread that makes the calls.
double threadCpu() {
    FILETIME c, e, k, u;
    GetThreadTimes(GetCurrentThread(), &c, &e, &k, &u);
    return cpuSeconds(k, u);
}

// ---- peers
class Peer {
  public:
    virtual ~Peer() = default;
    // The name is the start of the keys in g_figures, and main() spells some of those keys out as
    // literals. A name changed here only would leave the literal pointing at an empty series,
    // which prints as 0.
    virtual const char* name() const = 0;
    // Opens a fresh log in folder; queue holds that many records.
    virtual void open(const std::wstring& folder, size_t queue) = 0;
    // callerLatency() calls this from up to four threads at once, so an implementation must cope
    // with concurrent callers. The number i goes into the message.
    virtual void call(int i) = 0;
    // Waits until what was accepted so far is written (not flushed).
    virtual void settle() = 0;
    // Ends the writer and closes the file.
    virtual void close() = 0;
    // Records counted as dropped since open.
    virtual long long dropped() = 0;
};

std::string narrow(const std::wstring& wide) {
    return std::string(wide.begin(), wide.end());
}

class Logger : public Peer {
  public:
    const char* name() const override { return "TQLUMOLogger"; }
    void open(const std::wstring& folder, size_t queue) override {
        const std::wstring profile = folder + L"\\ProgramData";
        const std::wstring config = profile + tqlog::kConfigFolder;
        makeFolders(config);
        makeFolders(profile + tqlog::kLogFolder); // what the install step makes
        SetEnvironmentVariableW(tq_layout::kProfileVariable, profile.c_str());
        tq::UniqueStream file(_wfopen((config + L"\\" + tqlog::kConfigFileName).c_str(), L"w"));
        fprintf(file.get(), "[Config]\nqueue_max=%zu\nrotate_size=2000000000\n", queue);
        file.reset();
        if (log_start() != 1) {
            fprintf(stderr, "the logger did not start\n");
            exit(1);
        }
        logger_ = TQLUMOLoggerManager::logger();
        discardedBefore_ = 0;
    }
    void call(int i) override {
        log_report(kSource, kFunction, kLine, kLevelInformation, kCode, kFormat, i, 0xC0FFEEu + i,
                   "decimal");
    }
    void settle() override {
        while (logger_->queue().count() != 0)
            Sleep(0);
    }
    void close() override { log_stop(); }
    // The writer reports what it dropped in the log itself: the bench reads it there.
    long long dropped() override { return -1; }

  private:
    TQLUMOLogger* logger_ = nullptr;
    long long discardedBefore_ = 0;
};

class Spdlog : public Peer {
  public:
    explicit Spdlog(spdlog::async_overflow_policy policy) : policy_(policy) {}
    const char* name() const override {
        return policy_ == spdlog::async_overflow_policy::block ? "spdlog-async block"
                                                               : "spdlog-async overrun";
    }
    void open(const std::wstring& folder, size_t queue) override {
        makeFolders(folder);
        // A new pool with one thread for each open: one writer, as the ring has, and an overrun
        // counter that starts again at zero.
        pool_ = std::make_shared<spdlog::details::thread_pool>(queue, 1);
        auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(
            narrow(folder) + "\\spdlog.log", 2000000000, 10);
        // Built directly and not through spdlog's factory functions, so the registry keeps no
        // reference that would hold the file open after close().
        logger_ = std::make_shared<spdlog::async_logger>("bench", sink, pool_, policy_);
        logger_->set_pattern("%Y/%m/%d %H:%M:%S %e, [Info ], %v");
    }
    void call(int i) override {
        // The origin and the code are part of the format text here, so the caller's thread formats
        // them too; the ring formats only the message in call() and leaves the rest of the line to
        // its writer.
        logger_->info(
            "FILE={}, FUNC={}, LINE={}, errorCode=0x{:016x}, Record {} read, value={} ({})",
            kSource, kFunction, kLine, kCode, i, 0xC0FFEEu + i, "decimal");
    }
    void settle() override {
        while (pool_->queue_size() != 0)
            Sleep(0);
    }
    void close() override {
        logger_.reset();
        pool_.reset(); // joins the pool thread once its queue is empty; the sink closes
    }
    // Reads the pool, which close() releases, so it must be called before close(). The count is
    // complete as soon as the calls have ended, because a record is overrun during a caller's
    // push.
    long long dropped() override { return static_cast<long long>(pool_->overrun_counter()); }

  private:
    spdlog::async_overflow_policy policy_;
    std::shared_ptr<spdlog::details::thread_pool> pool_;
    std::shared_ptr<spdlog::async_logger> logger_;
};

// A bounded multi-producer ring (a sequence number per slot), one writer
// that polls it. Full: a drop, counted, or (blocking) a spin until room.
class Ring : public Peer {
  public:
    const char* name() const override { return "lock-free ring"; }
    void setBlocking(bool blocking) { blocking_ = blocking; }
    void open(const std::wstring& folder, size_t queue) override {
        makeFolders(folder);
        size_t capacity = 1;
        while (capacity < queue)
            capacity *= 2;
        mask_ = capacity - 1;
        slots_.reset(new Slot[capacity]);
        for (size_t i = 0; i < capacity; ++i)
            slots_[i].sequence.store(i, std::memory_order_relaxed);
        head_ = tail_ = 0;
        drops_ = 0;
        stop_ = false;
        std::wstring path = folder + L"\\ring.log";
        output_ = tqlog::LogFileOutput(tq::UniqueFile(CreateFileW(
            path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr)));
        writer_ = std::thread([this] { drain(); });
    }
    void call(int i) override {
        size_t pos = tail_.load(std::memory_order_relaxed);
        Slot* slot;
        for (;;) {
            slot = &slots_[pos & mask_];
            size_t sequence = slot->sequence.load(std::memory_order_acquire);
            if (sequence == pos) {
                if (tail_.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed))
                    break;
            } else if (sequence < pos) {
                if (!blocking_) {
                    drops_.fetch_add(1, std::memory_order_relaxed);
                    return;
                }
                _mm_pause();
                pos = tail_.load(std::memory_order_relaxed);
            } else {
                pos = tail_.load(std::memory_order_relaxed);
            }
        }
        tqlog::currentLocalTime(slot->time);
        slot->length =
            snprintf(slot->message, sizeof slot->message, kFormat, i, 0xC0FFEEu + i, "decimal");
        slot->sequence.store(pos + 1, std::memory_order_release);
    }
    void settle() override {
        while (head_.load() != tail_.load())
            Sleep(0);
    }
    void close() override {
        stop_ = true;
        writer_.join();
        output_ = tqlog::LogFileOutput();
    }
    long long dropped() override { return drops_.load(); }

  private:
    // The alignment keeps neighbouring slots off a shared cache line, so producers filling
    // adjacent slots don't slow each other down.
    struct alignas(64) Slot {
        std::atomic<size_t> sequence;
        SYSTEMTIME time;
        int length;
        char message[172];
    };

    // The only reader of the ring, and the only one to change head_ while a run lasts, so its own
    // loads of head_ can be relaxed. Records leave in the order of their positions: a claimed slot
    // that is not yet filled holds back the ones behind it.
    void drain() {
        std::string line;
        int spins = 0;
        for (;;) {
            size_t pos = head_.load(std::memory_order_relaxed);
            Slot& slot = slots_[pos & mask_];
            if (slot.sequence.load(std::memory_order_acquire) != pos + 1) {
                if (stop_.load())
                    break;
                // The first 63 empty looks in a row only pause; from the 64th on the thread offers
                // its time slice to others. A record found resets the count.
                if (++spins < 64)
                    _mm_pause();
                else
                    SwitchToThread();
                continue;
            }
            spins = 0;
            // Clearing keeps the string's memory, so the lines after the first seldom need an
            // allocation.
            line.clear();
            tqlog::appendLogLine(line, {slot.time, kLevelInformation, kSource, kFunction, kLine,
                                        kCode, std::string_view(slot.message, slot.length)});
            // Position plus capacity marks the slot free for the next lap. A producer may
            // overwrite it from here on, so the line must already hold its copy of the message;
            // the file write below needs the slot no more.
            slot.sequence.store(pos + mask_ + 1, std::memory_order_release);
            head_.store(pos + 1, std::memory_order_relaxed);
            output_.append(line);
        }
    }

    std::unique_ptr<Slot[]> slots_;
    size_t mask_ = 0;
    // tail_ is written by the producers and head_ by the writer; separate cache lines keep each
    // side's updates from disturbing the other's.
    alignas(64) std::atomic<size_t> tail_{0};
    alignas(64) std::atomic<size_t> head_{0};
    std::atomic<long long> drops_{0};
    std::atomic<bool> stop_{false};
    bool blocking_ = false;
    tqlog::LogFileOutput output_;
    std::thread writer_;
};

// The design's floor, caller side: format, a record from the logger's pool,
// one push into the logger's queue; nothing takes the records meanwhile.
class DesignFloor : public Peer {
  public:
    const char* name() const override { return "design floor"; }
    void open(const std::wstring&, size_t) override {}
    void call(int i) override {
        char message[2048];
        int length = snprintf(message, sizeof message, kFormat, i, 0xC0FFEEu + i, "decimal");
        TQLUMOLogRecord::Fields fields{
            {},      tq_layout::kLibraryLogger,
            kSource, kFunction,
            kLine,   kLevelInformation,
            kCode,   std::string_view(message, static_cast<size_t>(length))};
        tqlog::currentLocalTime(fields.time);
        queue_.push(TQLUMOLogRecord::create(fields), SIZE_MAX);
    }
    void settle() override { queue_.clear(); }
    void close() override { queue_.clear(); }
    long long dropped() override { return 0; }

  private:
    TQLUMOLogQueue queue_;
};

// ---- measurements
struct Latency {
    double p50, p99, p999;
};

// Each of producers threads makes calls calls, back to back or paced; every
// call is timed. Nanoseconds.
Latency callerLatency(Peer& peer, int producers, bool paced) {
    const int calls = paced ? kPacedCalls : kBurstCalls;
    // Each thread writes to its own array, allocated beforehand, so the timed loop needs no lock
    // and no allocation.
    std::vector<std::vector<float>> samples(producers, std::vector<float>(calls));
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // The pacing period in ticks: 20 us on a counter of 3 GHz is about 60,000.
    const unsigned long long period =
        static_cast<unsigned long long>(kPacedPeriod / g_secondsPerTick);
    std::vector<std::thread> threads;
    for (int t = 0; t < producers; ++t)
        threads.emplace_back([&, t] {
            // The threads report in and spin until go is set, so the cost of creating them stays
            // out of the samples and the producers really run at the same time.
            ready.fetch_add(1);
            while (!go.load())
                _mm_pause();
            unsigned long long next = ticks();
            for (int i = 0; i < calls; ++i) {
                if (paced) {
                    // The schedule advances from the planned time and not from the end of the last
                    // call, so one slow call doesn't shift all later ones. After a call longer
                    // than the period, the next ones follow at once until the schedule is caught
                    // up.
                    next += period;
                    while (ticks() < next)
                        _mm_pause();
                }
                unsigned long long start = ticks();
                // Gives every call of the scenario its own number: thread 2, call 5 of a burst is
                // 40,005.
                peer.call(t * calls + i);
                samples[t][i] = static_cast<float>(ticks() - start);
            }
        });
    while (ready.load() != producers)
        Sleep(0);
    go = true;
    for (std::thread& thread : threads)
        thread.join();
    // The samples of all threads are pooled, so a percentile is one over all calls and not a mean
    // of the threads' percentiles.
    std::vector<float> all;
    for (auto& s : samples)
        all.insert(all.end(), s.begin(), s.end());
    std::sort(all.begin(), all.end());
    // Picks the sample at rank q and turns ticks into nanoseconds; the clamp keeps the index
    // inside the array. With 2,000 paced samples p50 is element 1,000, while p99.9 rests on about
    // the two slowest calls.
    auto at = [&](double q) {
        return all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))] *
               g_secondsPerTick * 1e9;
    };
    // Empties the queue before the next scenario, which runs on the same open log.
    peer.settle();
    return {at(0.50), at(0.99), at(0.999)};
}

struct Million {
    double seconds;    // from the first call until the file is closed
    double writerCpu;  // ns per line: the process's CPU less the producer's
    double callerCost; // ns per call
};

Million millionLines(Peer& peer, const std::wstring& folder, size_t queue) {
    peer.open(folder, queue);
    // Read after open(), so the set-up is in none of the figures.
    double cpu0 = processCpu(), own0 = threadCpu(), t0 = now();
    for (int i = 0; i < kMillion; ++i)
        peer.call(i);
    // The producer's time and CPU are taken before close(); whatever is used after that, on this
    // thread too, counts towards the writer.
    double calls = now() - t0, own = threadCpu() - own0;
    peer.close();
    double seconds = now() - t0;
    // With 1.5 s of CPU for the process and 0.6 s for the producer, 0.9 s remain, or 900 ns for
    // each of the million lines.
    double writer = processCpu() - cpu0 - own;
    return {seconds, writer / kMillion * 1e9, calls / kMillion * 1e9};
}

// Lines in the files of folder (and below) that carry a report of the run.
long long linesWritten(const std::wstring& folder, long long* filledUp) {
    // Walks the whole tree, since the logger's files lie several folders down. filledUp is added
    // to and never reset, so the first caller must pass it as zero.
    long long lines = 0;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        std::wstring name = entry.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring path = folder + L"\\" + name;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            lines += linesWritten(path, filledUp);
            continue;
        }
        if (name.size() < 4 || name.compare(name.size() - 4, 4, L".log") != 0)
            continue;
        tq::UniqueStream file(_wfopen(path.c_str(), L"rb"));
        char text[4096];
        while (file && fgets(text, sizeof text, file.get())) {
            // Recognises a report by the first word of kFormat; the two must be changed together.
            if (strstr(text, "Record "))
                ++lines;
            // "The logger threw away N log(s)"
            if (const char* away = strstr(text, "threw away "))
                *filledUp += atoll(away + 11);
        }
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return lines;
}

struct FullQueue {
    double p50, p99; // caller ns
    long long lost;  // calls that left no line
    // What the peer itself says it dropped; it equals lost when no loss went unreported.
    long long counted;
};

// Sends 100,000 calls back to back into a queue of about 1,000 places, then compares the lines in
// the file with the calls made: 30,000 lines mean 70,000 lost.
FullQueue fullQueue(Peer& peer, const std::wstring& folder) {
    peer.open(folder, kFullQueue);
    std::vector<float> samples(kFullCalls);
    for (int i = 0; i < kFullCalls; ++i) {
        unsigned long long start = ticks();
        peer.call(i);
        samples[i] = static_cast<float>(ticks() - start);
    }
    // Asked before close(), because Spdlog's counter goes away with its pool. The lines are
    // counted after close(), when the accepted records have been written.
    long long counted = peer.dropped();
    peer.close();
    long long reported = 0;
    long long lines = linesWritten(folder, &reported);
    // A negative count stands for a peer that reports its drops in its log, so the number found
    // there is used.
    if (counted < 0)
        counted = reported;
    std::sort(samples.begin(), samples.end());
    return {samples[kFullCalls / 2] * g_secondsPerTick * 1e9,
            samples[kFullCalls * 99 / 100] * g_secondsPerTick * 1e9, kFullCalls - lines, counted};
}

// ---- figures over rounds
struct Series {
    std::vector<double> values;
    double median() const {
        std::vector<double> v = values;
        std::sort(v.begin(), v.end());
        // For an even number of rounds this is the upper of the two middle values: of four, the
        // third smallest.
        return v.empty() ? 0 : v[v.size() / 2];
    }
    double min() const {
        return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
    }
    double max() const {
        return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
    }
};
std::map<std::string, Series> g_figures;

void record(const std::string& key, double value) {
    g_figures[key].values.push_back(value);
}

// Looking up a key that was never recorded adds an empty series, so a misspelt key shows as zeros
// and not as an error.
void printFigure(const std::string& key, const char* unit) {
    const Series& s = g_figures[key];
    printf("  %-44s %10.0f %10.0f %10.0f %s\n", key.c_str(), s.min(), s.median(), s.max(), unit);
}

void printRatio(const char* label, const std::string& ours, const std::string& theirs,
                double goal) {
    // Below 1 the first peer is the cheaper one: medians of 150 and 300 ns give 0.50, which
    // reaches a goal of 0.5.
    double ratio = g_figures[ours].median() / g_figures[theirs].median();
    printf("  %-58s %6.2f  (goal at most %.2f: %s)\n", label, ratio, goal,
           ratio <= goal ? "reached" : "NOT reached");
}

// Used both for recording and for printing, so that the keys match, as in "lock-free ring 4
// producers paced p99".
std::string scenario(int producers, bool paced) {
    return std::to_string(producers) + (producers == 1 ? " producer " : " producers ") +
           (paced ? "paced" : "burst");
}

} // namespace

int main(int argc, char** argv) {
    // At least one round: an argument that is not a number reads as 0 and becomes 1.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    wchar_t temp[MAX_PATH];
    DWORD n = GetTempPathW(MAX_PATH, temp);
    const std::wstring work =
        std::wstring(temp, n) + L"tqzep-log-bench-" + std::to_wstring(GetCurrentProcessId());
    removeTree(work);
    calibrate();

    Logger logger;
    Spdlog spdBlock(spdlog::async_overflow_policy::block);
    Spdlog spdOverrun(spdlog::async_overflow_policy::overrun_oldest);
    Ring ring;
    DesignFloor floor;
    // The overrun policy is left out here, since the latency queue holds every burst and nothing
    // would be overrun.
    Peer* latencyPeers[] = {&logger, &spdBlock, &ring, &floor};
    // The design floor is left out, as it writes no file whose lines could be counted.
    Peer* fullPeers[] = {&logger, &spdBlock, &spdOverrun, &ring};
    int folderNumber = 0;
    auto freshFolder = [&] { return work + L"\\run" + std::to_wstring(++folderNumber); };

    for (int round = 0; round < rounds; ++round) {
        fprintf(stderr, "round %d of %d\n", round + 1, rounds);
        for (Peer* peer : latencyPeers) {
            std::wstring folder = freshFolder();
            peer->open(folder, kLatencyQueue);
            for (int producers : {1, 4})
                for (bool paced : {false, true}) {
                    Latency l = callerLatency(*peer, producers, paced);
                    std::string key = std::string(peer->name()) + " " + scenario(producers, paced);
                    record(key + " p50", l.p50);
                    record(key + " p99", l.p99);
                    record(key + " p99.9", l.p999);
                }
            peer->close();
            removeTree(folder);
        }
        // The ring must wait for room here, or it would drop records and finish a million lines by
        // not writing them all. It goes back to dropping for the full-queue run below, which
        // counts the losses.
        ring.setBlocking(true);
        for (Peer* peer : {static_cast<Peer*>(&logger), static_cast<Peer*>(&spdBlock),
                           static_cast<Peer*>(&ring)}) {
            std::wstring folder = freshFolder();
            // Spdlog blocks and the ring spins when full; the logger never
            // blocks, so its queue holds the whole million.
            size_t queue = peer == &logger ? kMillion + 1 : 8192;
            Million m = millionLines(*peer, folder, queue);
            record(std::string(peer->name()) + " million lines ms", m.seconds * 1e3);
            record(std::string(peer->name()) + " writer CPU ns/line", m.writerCpu);
            record(std::string(peer->name()) + " million caller ns/call", m.callerCost);
            removeTree(folder);
        }
        ring.setBlocking(false);
        for (Peer* peer : fullPeers) {
            std::wstring folder = freshFolder();
            FullQueue f = fullQueue(*peer, folder);
            std::string key = std::string(peer->name()) + " full queue";
            record(key + " caller p50", f.p50);
            record(key + " caller p99", f.p99);
            record(key + " lost", static_cast<double>(f.lost));
            record(key + " counted", static_cast<double>(f.counted));
            // Zero when the peer accounts for every lost line, positive when some vanished without
            // a report.
            record(key + " uncounted", static_cast<double>(f.lost - f.counted));
            removeTree(folder);
        }
    }
    removeTree(work);

    printf("log_bench: %d rounds, interleaved; min / median / max\n", rounds);
    printf("caller latency, ns, with the writer running:\n");
    for (Peer* peer : latencyPeers)
        for (int producers : {1, 4})
            for (bool paced : {false, true})
                for (const char* q : {" p50", " p99", " p99.9"})
                    printFigure(std::string(peer->name()) + " " + scenario(producers, paced) + q,
                                "ns");
    printf("a million lines, until the file is closed:\n");
    for (const char* name : {"TQLUMOLogger", "spdlog-async block", "lock-free ring"}) {
        printFigure(std::string(name) + " million lines ms", "ms");
        printFigure(std::string(name) + " writer CPU ns/line", "ns");
        printFigure(std::string(name) + " million caller ns/call", "ns");
    }
    printf("a full queue (%d places, %d calls in a burst):\n", kFullQueue, kFullCalls);
    for (Peer* peer : fullPeers)
        for (const char* what : {" caller p50", " caller p99", " lost", " counted", " uncounted"})
            printFigure(std::string(peer->name()) + " full queue" + what,
                        strstr(what, "caller") ? "ns" : "calls");

    printf("ratios (medians), TQLUMOLogger against spdlog-async (blocking) and the ring:\n");
    const std::string us = "TQLUMOLogger ", spd = "spdlog-async block ";
    for (bool paced : {false, true}) {
        std::string one = scenario(1, paced), four = scenario(4, paced);
        printRatio(("caller p50, " + one).c_str(), us + one + " p50", spd + one + " p50", 1.2);
        printRatio(("caller p50, " + four).c_str(), us + four + " p50", spd + four + " p50", 1.5);
        printRatio(("caller p99, " + one).c_str(), us + one + " p99", spd + one + " p99", 0.5);
        printRatio(("caller p99, " + four).c_str(), us + four + " p99", spd + four + " p99", 0.5);
        printf("  %-58s %6.2f / %.2f\n", ("caller p99.9, " + one + " / " + four).c_str(),
               g_figures[us + one + " p99.9"].median() / g_figures[spd + one + " p99.9"].median(),
               g_figures[us + four + " p99.9"].median() /
                   g_figures[spd + four + " p99.9"].median());
    }
    printRatio("writer CPU per line", us + "writer CPU ns/line", spd + "writer CPU ns/line", 0.5);
    printRatio("a million lines, against spdlog-async", us + "million lines ms",
               spd + "million lines ms", 0.4);
    printRatio("a million lines, against the lock-free ring", us + "million lines ms",
               "lock-free ring million lines ms", 1.5);
    // The floor is the numerator here, unlike in the ratios above: 180 ns against 200 ns gives
    // 0.90, and the nearer to 1, the less the logger adds to its minimum.
    printf("  %-58s %6.2f  (design floor p50 / logger p50, 1 producer burst)\n",
           "the design's floor",
           g_figures["design floor " + scenario(1, false) + " p50"].median() /
               g_figures[us + scenario(1, false) + " p50"].median());
    // The reference stays valid through the lookups below, because inserting into a std::map moves
    // no existing element. The goal is tested on both minimum and maximum, so one round with a
    // difference in either direction misses it, which a median could hide.
    const Series& uncounted = g_figures["TQLUMOLogger full queue uncounted"];
    printf("  full queue: logger caller p99 %.0f ns against spdlog blocking %.0f ns; "
           "discards not counted: %.0f (goal 0: %s)\n",
           g_figures["TQLUMOLogger full queue caller p99"].median(),
           g_figures["spdlog-async block full queue caller p99"].median(), uncounted.max(),
           uncounted.max() == 0 && uncounted.min() == 0 ? "reached" : "NOT reached");
    return 0;
}
