// The worker pool: every index in exactly one band, `beside` on the calling
// thread, calls from several threads and from inside a band, and a child
// after fork() that starts a pool of its own.
#include "parallel/parallel.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// Enough work in all for the pool to take part, whatever the threshold.
constexpr std::int64_t heavy = parallel_threshold_ns;

// How often each index of [0, count) was visited.
std::vector<int> visits_of(int count, std::int64_t cost) {
  // Bands may run on several threads at once, so the counters are atomic. An index handed out
  // twice then shows as 2 instead of being lost in a data race.
  std::vector<std::atomic<int>> visits(static_cast<std::size_t>(count));
  parallel_for(count, cost, [&](int begin, int end) {
    EXPECT_LE(0, begin);
    EXPECT_LT(begin, end);
    EXPECT_LE(end, count);
    for (int i = begin; i < end; ++i) {
      visits[i].fetch_add(1);
    }
  });
  // Atomics cannot be copied, so the counts move into plain ints that the tests can compare as
  // whole vectors.
  std::vector<int> plain;
  for (const auto &v : visits) {
    plain.push_back(v.load());
  }
  return plain;
}

TEST(ParallelFor, EveryIndexOnce) {
  for (const int count : {1, 2, 3, 7, 64, 1001, 100003}) {
    // At 1 ns an item the total grows with the count, while at the heavy cost a single item
    // already reaches the threshold.
    for (const std::int64_t cost : {std::int64_t{1}, heavy}) {
      EXPECT_EQ(visits_of(count, cost), std::vector<int>(static_cast<std::size_t>(count), 1))
          << count << " items of " << cost << " ns";
    }
  }
  // With no items no band can meet the three expectations above, so this also checks that the body
  // is not called.
  EXPECT_TRUE(visits_of(0, heavy).empty());
}

TEST(ParallelFor, SmallWorkStaysOnTheCallingThread) {
  const auto caller = std::this_thread::get_id();
  // A plain int is enough here because the one band is expected on this very thread.
  int bands = 0;
  parallel_for(1000, 1, [&](int begin, int end) {
    EXPECT_EQ(std::this_thread::get_id(), caller);
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(end, 1000);
    ++bands;
  });
  EXPECT_EQ(bands, 1);
}

TEST(ParallelForBeside, BesideRunsOnTheCallingThreadWhileTheBandsRun) {
  const auto caller = std::this_thread::get_id();
  for (const std::int64_t cost : {std::int64_t{1}, heavy}) {
    std::vector<std::atomic<int>> visits(300);
    int beside_runs = 0;
    parallel_for_beside(
        300, cost,
        [&](int begin, int end) {
          for (int i = begin; i < end; ++i) {
            visits[static_cast<std::size_t>(i)].fetch_add(1);
          }
        },
        [&] {
          EXPECT_EQ(std::this_thread::get_id(), caller);
          ++beside_runs;
        });
    EXPECT_EQ(beside_runs, 1) << cost << " ns an item";
    int wrong = 0;
    for (const auto &v : visits) {
      wrong += v.load() != 1;
    }
    EXPECT_EQ(wrong, 0) << cost << " ns an item";
  }
}

TEST(ParallelFor, CallsFromInsideABandAndFromOtherThreads) {
  std::vector<std::thread> callers;
  std::atomic<int> wrong{0};
  for (int k = 0; k < 6; ++k) {
    callers.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        // One cell for each pair of outer and inner index, 40 × 50 = 2000. The pair (3, 7) lands
        // in cell 157, so a lost or repeated inner call shows in its own cell.
        std::vector<std::atomic<int>> cells(40 * 50);
        parallel_for(40, heavy, [&](int begin, int end) {
          for (int i = begin; i < end; ++i) {
            parallel_for(50, heavy, [&](int b, int e) {
              for (int j = b; j < e; ++j) {
                cells[i * 50 + j].fetch_add(1);
              }
            });
          }
        });
        // Reading the cells here relies on the outer call returning only after its bands, and the
        // calls nested in them, are done.
        for (const auto &cell : cells) {
          wrong += cell.load() != 1;
        }
      }
    });
  }
  for (std::thread &caller : callers) {
    caller.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

#ifndef _WIN32
TEST(ParallelFor, AChildAfterForkHasAPoolOfItsOwn) {
  // The parent's pool is running; the child has none of its workers.
  EXPECT_EQ(visits_of(1000, heavy), std::vector<int>(1000, 1));
  // fork() copies only the calling thread, so the child inherits the pool's memory but none of its
  // running workers.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const bool right = visits_of(1000, heavy) == std::vector<int>(1000, 1) &&
                       visits_of(77, heavy) == std::vector<int>(77, 1);
    // _exit skips the exit handlers and static destructors copied from the parent. The verdict
    // travels in the exit status, since the child's test results never reach the parent.
    _exit(right ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The parent's pool must still work after the fork.
  EXPECT_EQ(visits_of(1000, heavy), std::vector<int>(1000, 1));
}
#endif

TEST(WorkerCount, FromTheEnvironmentOrTheAffinityMask) {
  const char *requested = std::getenv("VEKPHOTO_THREADS");
  // atoi gives 0 for text that is no number, so such a value is treated like an unset variable.
  if (requested != nullptr && std::atoi(requested) > 0) {
    EXPECT_EQ(worker_count(), std::atoi(requested));
  } else {
    EXPECT_GE(worker_count(), 1);
    EXPECT_LE(worker_count(), 16);
  }
}

}  // namespace
