// Every finite single-precision pattern through the output cross-check, on
// every core. Prints its progress and, at the end, the counts of each
// finding with examples; exits with 1 when any fault was found.
//
//   crosscheck_all                  all 2^32 patterns but infinities and NaNs
//   crosscheck_all FIRST LAST       the patterns FIRST..LAST (hexadecimal)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "independent/pattern_check.h"

namespace {

using cb::crosscheck::Tally;

// Threads claim work in chunks of 2^20 patterns, so the full range makes 4096 chunks. The shared
// counters are touched a few times per chunk rather than per pattern.
constexpr std::uint64_t chunk_size = 1 << 20;

// An exponent field of all ones marks an infinity or a NaN; the sign and fraction do not matter.
bool finite_pattern(std::uint32_t bits) { return (bits & 0x7F800000U) != 0x7F800000U; }

struct Work {
  std::uint64_t first;
  std::uint64_t last;  // inclusive
  // Rounds up to take in a partial last chunk: 0..0x100000 is one pattern over a chunk and gives
  // 2. Requires first <= last, as the unsigned difference would wrap.
  std::uint64_t chunks() const { return (last - first) / chunk_size + 1; }
};

// The atomics are updated while the workers run; total is a plain Tally, so it is merged under
// merge_lock and read only after the joins.
struct Shared {
  std::atomic<std::uint64_t> next_chunk{0};
  std::atomic<std::uint64_t> patterns_done{0};
  std::atomic<std::uint64_t> faults{0};
  std::mutex merge_lock;
  Tally total;
};

// Runs on several threads at once. fetch_add hands a chunk number to exactly one of them, and
// findings gather in a private Tally, so checking needs no lock.
void worker(const Work& work, Shared& shared) {
  Tally mine;
  for (;;) {
    std::uint64_t chunk = shared.next_chunk.fetch_add(1);
    if (chunk >= work.chunks()) break;
    std::uint64_t begin = work.first + chunk * chunk_size;
    std::uint64_t end = std::min(begin + chunk_size - 1, work.last);
    std::uint64_t faults_before = mine.faults();
    std::uint64_t patterns_before = mine.patterns;
    // The counter is 64 bits wide because a 32-bit one would wrap at 0xFFFFFFFF and never end the
    // loop.
    for (std::uint64_t p = begin; p <= end; ++p) {
      auto bits = static_cast<std::uint32_t>(p);
      if (finite_pattern(bits)) cb::crosscheck::check_pattern(bits, mine);
    }
    // Adds only this chunk's growth, since mine keeps running totals. main waits for this sum to
    // reach finite_patterns_in, so both must count the same patterns.
    shared.patterns_done += mine.patterns - patterns_before;
    shared.faults += mine.faults() - faults_before;
  }
  std::lock_guard<std::mutex> hold(shared.merge_lock);
  shared.total.merge(mine);
}

// Must match what the workers will count. The full range gives 2^32 - 2 * 2^23 = 4278190080.
std::uint64_t finite_patterns_in(const Work& work) {
  std::uint64_t count = 0;
  // Non-finite patterns form two blocks; count the overlap arithmetically.
  for (std::uint64_t block : {0x7F800000ULL, 0xFF800000ULL}) {
    std::uint64_t lo = std::max(block, work.first);
    std::uint64_t hi = std::min(block + 0x7FFFFF, work.last);
    if (lo <= hi) count += hi - lo + 1;
  }
  return (work.last - work.first + 1) - count;
}

bool parse_hex(const char* text, std::uint64_t& value) {
  char* end = nullptr;
  value = std::strtoull(text, &end, 16);
  // Rejects text without digits, trailing characters and values above 32 bits. value is
  // overwritten even on failure.
  return end != text && *end == '\0' && value <= 0xFFFFFFFFULL;
}

}  // namespace

int main(int argc, char** argv) {
  Work work{0, 0xFFFFFFFFULL};
  if (argc == 3) {
    if (!parse_hex(argv[1], work.first) || !parse_hex(argv[2], work.last) ||
        work.first > work.last) {
      std::cerr << "usage: crosscheck_all [FIRST LAST]  (hexadecimal patterns)\n";
      return 2;
    }
  } else if (argc != 1) {
    std::cerr << "usage: crosscheck_all [FIRST LAST]  (hexadecimal patterns)\n";
    return 2;
  }

  // hardware_concurrency may return 0 when the number is not known.
  unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  std::uint64_t expected = finite_patterns_in(work);
  std::cout << "checking " << expected << " finite patterns on " << cores << " threads\n"
            << std::flush;

  Shared shared;
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < cores; ++i)
    threads.emplace_back(worker, std::cref(work), std::ref(shared));

  auto elapsed = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  // A range holding only infinities and NaNs has expected == 0 and skips the loop, so the
  // percentage never divides by zero.
  for (int second = 1; shared.patterns_done.load() < expected; ++second) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (second % 30 != 0) continue;
    std::uint64_t done = shared.patterns_done.load();
    double seconds = elapsed();
    double eta = done == 0
                     ? 0.0
                     : seconds * static_cast<double>(expected - done) / static_cast<double>(done);
    char line[160];
    std::snprintf(line, sizeof line,
                  "%6.2f%%  %llu patterns  %.0f s  about %.0f s left  faults %llu\n",
                  100.0 * static_cast<double>(done) / static_cast<double>(expected),
                  static_cast<unsigned long long>(done), seconds, eta,
                  static_cast<unsigned long long>(shared.faults.load()));
    std::cout << line << std::flush;
  }
  // patterns_done can reach expected before the last workers have merged, so total is complete
  // only after these joins.
  for (std::thread& t : threads) t.join();

  std::cout << "\nfinished in " << static_cast<long long>(elapsed()) << " s\n"
            << cb::crosscheck::summary(shared.total, true) << std::flush;
  return shared.total.faults() == 0 ? 0 : 1;
}
