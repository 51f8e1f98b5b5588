// Every single with |x| * 100 < 2^31, either sign, through the number
// shortcuts and the way from the sixteen digits, on every core. Prints the
// first differences; exits with 1 when any was found.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/shortcut_check.h"

int main() {
  constexpr std::uint64_t chunk = 1 << 20;
  constexpr std::uint64_t patterns = std::uint64_t{cb::numbers::largest_shortcut_pattern} + 1;
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> differences{0};
  std::mutex print_lock;
  auto work = [&] {
    for (;;) {
      const std::uint64_t begin = next.fetch_add(chunk);
      if (begin >= patterns) return;
      const std::uint64_t end = std::min(begin + chunk, patterns);
      for (std::uint64_t p = begin; p < end; ++p) {
        for (const std::uint32_t sign : {0U, 0x80000000U}) {
          const std::string mismatch = cb::numbers::shortcut_mismatch(static_cast<std::uint32_t>(p) | sign);
          if (mismatch.empty()) continue;
          if (differences.fetch_add(1) < 20) {
            std::lock_guard<std::mutex> hold(print_lock);
            std::printf("%s\n", mismatch.c_str());
          }
        }
      }
    }
  };
  std::vector<std::thread> threads(std::max(1U, std::thread::hardware_concurrency()));
  for (auto& t : threads) t = std::thread(work);
  for (auto& t : threads) t.join();
  std::printf("%llu patterns of either sign, %llu differ\n", static_cast<unsigned long long>(patterns),
              static_cast<unsigned long long>(differences.load()));
  return differences.load() == 0 ? 0 : 1;
}
