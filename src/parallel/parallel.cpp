// The worker pool behind parallel_for. It starts with the first call that
// pays for it and is never torn down: its workers sleep on a condition
// variable that nothing destroys, so exit() never waits for them and no
// static destructor joins a blocked thread. A child after fork() has no
// workers: it forgets the parent's pool and starts its own.
#include "parallel/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif
#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace {

// Memory-bound passes stop gaining beyond this many threads (bench/).
constexpr int default_thread_cap = 16;
// An upper bound for VEKPHOTO_THREADS, against a typing slip.
constexpr int requested_thread_cap = 256;
// Bands a thread may take on average: a thread slowed down by the rest of
// the machine leaves its share to the others.
constexpr int bands_per_thread = 4;
// A band is never smaller than this, or handing it out costs more.
constexpr std::int64_t smallest_band_ns = parallel_threshold_ns / 4;

int requested_threads() {
  const char *text = std::getenv("VEKPHOTO_THREADS");
  if (text == nullptr || *text == '\0') {
    return 0;
  }
  char *end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < 1) {
    return 0;
  }
  return static_cast<int>(std::min<long>(value, requested_thread_cap));
}

int allowed_cpus() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// One parallel_for call in progress. It lives on the caller's stack; the
// caller returns only once no worker is inside it any more.
struct Job {
  const std::function<void(int, int)> *body;
  int count;
  int bands;
  std::atomic<int> next_band{0};
  std::mutex error_lock;
  std::exception_ptr error;
};

// A worker asleep, woken by the caller or by another worker: waking every
// worker from one thread costs more than the work of a small call.
struct Sleeper {
  std::condition_variable wake;
  bool woken = false;
};

struct Pool {
  std::atomic<unsigned> generation{0};  // one more for every call
  std::atomic<Job *> job{nullptr};      // the call in progress, if any
  std::atomic<int> inside{0};           // workers that may be looking at `job`
  std::mutex lock;                      // for the sleeps and the fields below
  Sleeper *sleeping[requested_thread_cap] = {};
  int sleepers = 0;
  std::condition_variable finished;  // the caller: nobody inside any more
  bool caller_waiting = false;
  int helpers = 0;
  std::atomic<bool> busy{true};
  Pool *abandoned = nullptr;  // a parent's pool, kept reachable after fork()
};

// Waits spin this often before they sleep: the passes of one operation
// follow one another closely and find their workers awake.
constexpr int spins_before_sleep = 2000;

inline void pause_briefly() {
#if defined(__SSE2__)
  _mm_pause();
#endif
}

std::atomic<Pool *> current_pool{nullptr};

void run_bands(Job &job) {
  for (;;) {
    const int band = job.next_band.fetch_add(1, std::memory_order_relaxed);
    if (band >= job.bands) {
      return;
    }
    const auto begin = static_cast<int>(std::int64_t{job.count} * band / job.bands);
    const auto end = static_cast<int>(std::int64_t{job.count} * (band + 1) / job.bands);
    try {
      (*job.body)(begin, end);
    } catch (...) {
      std::lock_guard<std::mutex> hold(job.error_lock);
      if (!job.error) {
        job.error = std::current_exception();
      }
      // The bands left over would be thrown away.
      job.next_band.store(job.bands, std::memory_order_relaxed);
    }
  }
}

// Wakes up to `count` sleeping workers.
void wake_workers(Pool *pool, int count) {
  std::lock_guard<std::mutex> hold(pool->lock);
  for (; count > 0 && pool->sleepers > 0; --count) {
    Sleeper *sleeper = pool->sleeping[--pool->sleepers];
    sleeper->woken = true;
    sleeper->wake.notify_one();
  }
}

// Each worker woken for a call wakes two more while bands are left, so the
// wake-ups spread over the threads.
constexpr int wakes_each = 2;

void work(Pool *pool) {
  unsigned seen = 0;
  Sleeper self;
  for (;;) {
    for (int spins = 0; pool->generation.load(std::memory_order_acquire) == seen; ++spins) {
      if (spins < spins_before_sleep) {
        pause_briefly();
        continue;
      }
      std::unique_lock<std::mutex> hold(pool->lock);
      if (pool->generation.load() != seen) {
        break;
      }
      pool->sleeping[pool->sleepers++] = &self;
      self.wake.wait(hold, [&] { return self.woken; });
      self.woken = false;
    }
    seen = pool->generation.load(std::memory_order_acquire);
    // Counted in before looking, so that the caller waits for us whenever
    // we might see its job (both orders are sequentially consistent).
    pool->inside.fetch_add(1);
    if (Job *job = pool->job.load(); job != nullptr) {
      if (job->next_band.load(std::memory_order_relaxed) < job->bands) {
        wake_workers(pool, wakes_each);
      }
      run_bands(*job);
    }
    if (pool->inside.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> hold(pool->lock);
      if (pool->caller_waiting) {
        pool->finished.notify_one();
      }
    }
  }
}

#if !defined(_WIN32)
// The child of fork() has the calling thread alone: the parent's pool, busy
// or not, stays as it was (reachable, so that leak checkers see no leak)
// and the child's first call starts a pool of its own.
Pool *abandoned_pools = nullptr;

void forget_pool_after_fork() {
  Pool *parent = current_pool.exchange(nullptr);
  if (parent != nullptr) {
    parent->abandoned = abandoned_pools;
    abandoned_pools = parent;
  }
}
#endif

// Starts the workers of a pool that no other thread can claim yet.
void start_workers(Pool *pool, int threads) {
#if !defined(_WIN32)
  static std::once_flag registered;
  std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, forget_pool_after_fork); });
#endif
  for (int k = 1; k < threads; ++k) {
    try {
      std::thread(work, pool).detach();
      ++pool->helpers;
    } catch (const std::system_error &) {
      // No more threads to be had (address space, process limits): work
      // with those that started, or on the calling thread alone.
      break;
    }
  }
}

// The pool, claimed for this call, or null when another call has it.
Pool *claim_pool(int threads) {
  Pool *pool = current_pool.load(std::memory_order_acquire);
  if (pool == nullptr) {
    // Born claimed, so that nobody uses it before its workers exist.
    auto *fresh = new (std::nothrow) Pool;
    if (fresh == nullptr) {
      return nullptr;
    }
    if (current_pool.compare_exchange_strong(pool, fresh, std::memory_order_acq_rel)) {
      start_workers(fresh, threads);
      return fresh;
    }
    delete fresh;
  }
  return pool->busy.exchange(true, std::memory_order_acquire) ? nullptr : pool;
}

void run_on_pool(Pool *pool, Job &job) {
  pool->job.store(&job);
  pool->generation.fetch_add(1);
  wake_workers(pool, wakes_each);
  run_bands(job);
  // Every band has been taken; from now on no worker can find the job, and
  // those that found it finish their bands.
  pool->job.store(nullptr);
  for (int spins = 0; pool->inside.load() != 0; ++spins) {
    if (spins < spins_before_sleep) {
      pause_briefly();
      continue;
    }
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->caller_waiting = true;
    pool->finished.wait(hold, [&] { return pool->inside.load() == 0; });
    pool->caller_waiting = false;
  }
}

}  // namespace

int worker_count() {
  static const int count = [] {
    const int requested = requested_threads();
    return requested > 0 ? requested : std::min(allowed_cpus(), default_thread_cap);
  }();
  return count;
}

void parallel_for(int count, std::int64_t cost_per_item,
                  const std::function<void(int begin, int end)> &body) {
  if (count <= 0) {
    return;
  }
  const int threads = worker_count();
  const std::int64_t total = std::int64_t{count} * std::max<std::int64_t>(cost_per_item, 1);
  Pool *pool = nullptr;
  if (threads > 1 && count > 1 && total >= parallel_threshold_ns) {
    pool = claim_pool(threads);
  }
  if (pool == nullptr || pool->helpers == 0) {
    if (pool != nullptr) {
      pool->busy.store(false, std::memory_order_release);
    }
    body(0, count);
    return;
  }
  Job job;
  job.body = &body;
  job.count = count;
  const std::int64_t by_cost = std::max<std::int64_t>(2, total / smallest_band_ns);
  job.bands = static_cast<int>(
      std::min<std::int64_t>({count, std::int64_t{threads} * bands_per_thread, by_cost}));
  run_on_pool(pool, job);
  pool->busy.store(false, std::memory_order_release);
  if (job.error) {
    std::rethrow_exception(job.error);
  }
}

void wait_until_at_least(const std::atomic<std::int64_t> &progress, std::int64_t target) {
  for (int spins = 0; progress.load(std::memory_order_acquire) < target; ++spins) {
    if (spins < 64) {
      pause_briefly();
    } else {
      std::this_thread::yield();
    }
  }
}
