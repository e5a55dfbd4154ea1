// A minimal stand-in for the part of Google Benchmark the frame benchmark
// uses, for the cross-built 32-bit Windows copy, where the library is not
// available. Each benchmark runs for at least --benchmark_min_time seconds
// (default 0.5); --benchmark_filter takes a substring.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace benchmark {

enum TimeUnit { kMillisecond };

class State {
 public:
  explicit State(int64_t iterations) : iterations_(iterations) {}
  // A countdown posing as an iterator for the range-based for. The comparison ignores its argument
  // and asks only whether any rounds are left, so end() is a mere placeholder.
  struct Iterator {
    int64_t left;
    bool operator!=(const Iterator&) const { return left > 0; }
    void operator++() { --left; }
    int operator*() const { return 0; }
  };
  Iterator begin() { return Iterator{iterations_}; }
  Iterator end() { return Iterator{0}; }
  // The full count, also after the loop, because begin() hands the iterator a copy to count down.
  int64_t iterations() const { return iterations_; }
  std::map<std::string, double> counters;

 private:
  int64_t iterations_;
};

template <typename T>
inline void DoNotOptimize(T const& value) {
  asm volatile("" : : "r,m"(value) : "memory");
}

struct Benchmark {
  std::string name;
  std::function<void(State&)> run;
  // This and UseRealTime change nothing and return the object for chaining: times here are always
  // wall-clock milliseconds.
  Benchmark* Unit(TimeUnit) { return this; }
  Benchmark* UseRealTime() { return this; }
};

inline std::vector<std::unique_ptr<Benchmark>>& Registry() {
  static std::vector<std::unique_ptr<Benchmark>> all;
  return all;
}

template <typename Fn, typename... Args>
Benchmark* RegisterBenchmark(const char* name, Fn fn, Args... args) {
  // The arguments are captured by value, but a pointer among them, such as a corner name, must
  // stay valid until the run.
  Registry().emplace_back(new Benchmark{name, [=](State& s) { fn(s, args...); }});
  return Registry().back().get();
}

inline std::string& Filter() { static std::string f; return f; }
inline double& MinTime() { static double t = 0.5; return t; }

inline void Initialize(int* argc, char** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0) Filter() = argv[i] + 19;
    if (std::strncmp(argv[i], "--benchmark_min_time=", 21) == 0) MinTime() = std::atof(argv[i] + 21);
  }
}

inline void RunSpecifiedBenchmarks() {
  for (auto& b : Registry()) {
    if (!Filter().empty() && b->name.find(Filter()) == std::string::npos) continue;
    int64_t n = 1;
    double seconds = 0;
    for (;;) {
      State state(n);
      const auto start = std::chrono::steady_clock::now();
      b->run(state);
      seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The cap of 2^30 iterations ends the search even for a body too quick to reach the minimum
      // time.
      if (seconds >= MinTime() || n >= (int64_t{1} << 30)) {
        std::printf("%-40s %10.3f ms %8lld", b->name.c_str(), seconds * 1e3 / static_cast<double>(n),
                    static_cast<long long>(n));
        for (const auto& c : state.counters) std::printf(" %s=%g", c.first.c_str(), c.second);
        std::printf("\n");
        break;
      }
      // Aims a fifth past the minimum: if one iteration took 0.1 s of 0.5 s, n becomes 6. At 0.4 s
      // the factor would truncate to 1, so the floor of 2 keeps n growing.
      n *= seconds > 0 ? std::max<int64_t>(2, static_cast<int64_t>(MinTime() / seconds * 1.2)) : 10;
    }
  }
}

inline void Shutdown() {}

}  // namespace benchmark
