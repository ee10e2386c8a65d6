// The worker pool behind parallel_for. It starts with the first call that
// pays for it and is never torn down: its workers sleep on a condition
// variable that nothing destroys, so exit() never waits for them and no
// static destructor joins a blocked thread. A child after fork() has no
// workers: it forgets the parent's pool and starts its own.
//
// On POSIX systems each worker runs on a small stack of the pool's own
// (the default is 8 MB of address space a thread, which a process limited
// by ulimit -v then lacks for its photos). When memory runs out,
// release_workers() ends the workers and unmaps their stacks so that the
// allocation can be tried again; they start anew in a later command (a
// retry that started them again would run out of memory the same way).
#include "parallel/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "base/cpu_features.h"
#include "base/fault_point.h"

#if defined(__linux__)
#include <sched.h>
#endif
#if defined(_WIN32)
#include <process.h>
#include <windows.h>

#include <cstdint>
#else
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Memory-bound passes stop gaining beyond this many threads (bench/).
constexpr int default_thread_cap = 16;
// An upper bound for VEKPHOTO_THREADS, against a typing slip.
constexpr int requested_thread_cap = 256;
// Bands a thread may take on average: a thread slowed down by the rest of
// the machine leaves its share to the others.
constexpr int bands_per_thread = 4;
// Each thread that takes part gets at least this much work: every thread
// more is one more that the rest of a busy machine can hold up.
constexpr std::int64_t work_per_thread_ns = parallel_threshold_ns / 2;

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
};

// A worker asleep, woken by the caller or by another worker: waking every
// worker from one thread costs more than the work of a small call.
struct Sleeper {
  std::condition_variable wake;
  bool woken = false;
};

#if !defined(_WIN32)
// A worker's thread and the stack we mapped for it, guard page included.
struct Worker {
  pthread_t thread;
  void *mapping;
  std::size_t mapped_bytes;
};
#endif

struct Pool {
  std::atomic<unsigned> generation{0};  // one more for every call
  std::atomic<Job *> job{nullptr};      // the call in progress, if any
  std::atomic<int> inside{0};           // workers that may be looking at `job`
  std::mutex lock;                      // for the sleeps and the fields below
  Sleeper *sleeping[requested_thread_cap] = {};
  int sleepers = 0;
  int to_wake = 0;                   // sleepers the call in progress still wants
  std::condition_variable finished;  // the caller: nobody inside any more
  bool caller_waiting = false;
  int helpers = 0;
  std::atomic<bool> busy{true};
  Pool *abandoned = nullptr;             // a parent's pool, kept reachable after fork()
  std::atomic<bool> ending{false};       // release_workers: every worker returns
  bool released = false;                 // workers were released: start them anew
  std::atomic<bool> may_restart{false};  // ... once the next command begins
#if !defined(_WIN32)
  Worker workers[requested_thread_cap] = {};
#endif
};

// Waits spin this often before they sleep. Spinning longer would help
// calls that follow closely, but takes processors from the rest of a busy
// machine, the calling thread's own Tk work included.
constexpr int spins_before_sleep = 200;

std::atomic<Pool *> current_pool{nullptr};

// A band that threw would leave its job on the caller's stack to workers
// still inside it: the process ends at once instead (bands never throw).
void run_bands(Job &job) noexcept {
  for (;;) {
    const int band = job.next_band.fetch_add(1, std::memory_order_relaxed);
    if (band >= job.bands) {
      return;
    }
    const auto begin = static_cast<int>(std::int64_t{job.count} * band / job.bands);
    const auto end = static_cast<int>(std::int64_t{job.count} * (band + 1) / job.bands);
    (*job.body)(begin, end);
  }
}

// Wakes up to `count` sleeping workers that the call in progress wants.
void wake_workers(Pool *pool, int count) {
  for (; count > 0 && pool->to_wake > 0 && pool->sleepers > 0; --count) {
    --pool->to_wake;
    Sleeper *sleeper = pool->sleeping[--pool->sleepers];
    sleeper->woken = true;
    sleeper->wake.notify_one();
  }
}

// Each worker woken for a call wakes two more, so that the wake-ups spread
// over the threads instead of holding up the caller.
constexpr int wakes_each = 2;

void work(Pool *pool) {
  unsigned seen = 0;
  Sleeper self;
  for (;;) {
    for (int spins = 0; pool->generation.load(std::memory_order_acquire) == seen; ++spins) {
      if (spins < spins_before_sleep) {
        cpu_pause();
        continue;
      }
      std::unique_lock<std::mutex> hold(pool->lock);
      if (pool->generation.load() != seen) {
        break;
      }
      pool->sleeping[pool->sleepers++] = &self;
      self.wake.wait(hold, [&] { return self.woken; });
      self.woken = false;
      // Before joining, so that the caller never waits for these calls.
      wake_workers(pool, wakes_each);
    }
    seen = pool->generation.load(std::memory_order_acquire);
    // Stored before the generation that woke us.
    if (pool->ending.load(std::memory_order_acquire)) {
      return;
    }
    // Counted in before looking, so that the caller waits for us whenever
    // we might see its job (both orders are sequentially consistent).
    pool->inside.fetch_add(1);
    if (Job *job = pool->job.load(); job != nullptr) {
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

#if !defined(_WIN32)
#if defined(__SANITIZE_THREAD__)
#define VEK_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VEK_THREAD_SANITIZER 1
#endif
#endif
#if defined(VEK_THREAD_SANITIZER)
// ThreadSanitizer keeps records of its own on each thread's stack and
// asks for about 900 KB.
constexpr std::size_t worker_stack_bytes = 2 * 1024 * 1024;
#else
// A band's deepest use of the stack, measured over the test suite (stacks
// filled with a pattern, the part changed counted at exit), was 29 KB, and
// 30 KB with the sanitizers; the bilinear resize's widened rows now add
// 64 KB. Over twice that leaves room for other compilers and libraries.
constexpr std::size_t worker_stack_bytes = 256 * 1024;
#endif

void *worker_main(void *pool) {
  work(static_cast<Pool *>(pool));
  return nullptr;
}

// One more worker on a stack mapped here, below it a guard page that
// stops an overflow; false when the memory or the thread cannot be had.
bool start_worker(Pool *pool) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t stack_bytes =
      std::max<std::size_t>(worker_stack_bytes, static_cast<std::size_t>(PTHREAD_STACK_MIN));
  const std::size_t mapped_bytes = stack_bytes + page;
  void *mapping =
      mmap(nullptr, mapped_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping == MAP_FAILED) {
    return false;
  }
  pthread_attr_t attributes;
  bool started = false;
  if (mprotect(mapping, page, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0) {
    Worker &worker = pool->workers[pool->helpers];
    started =
        pthread_attr_setstack(&attributes, static_cast<char *>(mapping) + page, stack_bytes) == 0 &&
        pthread_create(&worker.thread, &attributes, worker_main, pool) == 0;
    pthread_attr_destroy(&attributes);
    worker.mapping = mapping;
    worker.mapped_bytes = mapped_bytes;
  }
  if (!started) {
    munmap(mapping, mapped_bytes);
  }
  return started;
}
#else
unsigned __stdcall worker_main(void *pool) {
  work(static_cast<Pool *>(pool));
  return 0;
}

// One more worker, by the platform's own call, which reports a thread it
// cannot start by its status (std::thread would throw); false then. Never
// joined: its handle goes at once, and the thread runs until the process
// ends.
bool start_worker(Pool *pool) {
  const std::uintptr_t thread = _beginthreadex(nullptr, 0, worker_main, pool, 0, nullptr);
  if (thread == 0) {
    return false;
  }
  CloseHandle(reinterpret_cast<HANDLE>(thread));
  return true;
}
#endif

// Starts the workers of a pool that no other thread can claim yet.
void start_workers(Pool *pool, int threads) {
#if !defined(_WIN32)
  static std::once_flag registered;
  std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, forget_pool_after_fork); });
#endif
  pool->released = false;
  for (int k = 1; k < threads; ++k) {
    // No more threads to be had (address space, process limits): work with
    // those that started, or on the calling thread alone.
    if (fault_fires("thread") || !start_worker(pool)) {
      break;
    }
    ++pool->helpers;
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
  if (pool->busy.exchange(true, std::memory_order_acquire)) {
    return nullptr;
  }
  if (pool->released && pool->may_restart.exchange(false)) {
    start_workers(pool, threads);
  }
  return pool;
}

// Runs the job on `wanted` workers and the calling thread, which first
// runs `beside` (when given) while the workers start on the bands.
void run_on_pool(Pool *pool, Job &job, int wanted, const std::function<void()> *beside) noexcept {
  pool->job.store(&job);
  pool->generation.fetch_add(1);
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->to_wake = wanted;
    wake_workers(pool, wakes_each);
  }
  if (beside != nullptr) {
    (*beside)();
  }
  run_bands(job);
  {
    std::lock_guard<std::mutex> hold(pool->lock);
    pool->to_wake = 0;
  }
  // Every band has been taken; from now on no worker can find the job, and
  // those that found it finish their bands.
  pool->job.store(nullptr);
  for (int spins = 0; pool->inside.load() != 0; ++spins) {
    if (spins < spins_before_sleep) {
      cpu_pause();
      continue;
    }
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->caller_waiting = true;
    pool->finished.wait(hold, [&] { return pool->inside.load() == 0; });
    pool->caller_waiting = false;
  }
}

void run_parallel(int count, std::int64_t cost_per_item,
                  const std::function<void(int begin, int end)> &body,
                  const std::function<void()> *beside) {
  if (count <= 0) {
    if (beside != nullptr) {
      (*beside)();
    }
    return;
  }
  const std::int64_t total = std::int64_t{count} * std::max<std::int64_t>(cost_per_item, 1);
  const int threads =
      static_cast<int>(std::min<std::int64_t>({worker_count(), count, total / work_per_thread_ns}));
  Pool *pool = nullptr;
  if (threads > 1 && total >= parallel_threshold_ns) {
    pool = claim_pool(worker_count());
  }
  if (pool == nullptr || pool->helpers == 0) {
    if (pool != nullptr) {
      pool->busy.store(false, std::memory_order_release);
    }
    if (beside != nullptr) {
      (*beside)();
    }
    body(0, count);
    return;
  }
  Job job;
  job.body = &body;
  job.count = count;
  job.bands = std::min(count, threads * bands_per_thread);
  // While the calling thread is away on `beside`, the workers alone make
  // up the threads wanted.
  const int wanted = std::min(threads - (beside == nullptr ? 1 : 0), pool->helpers);
  run_on_pool(pool, job, wanted, beside);
  pool->busy.store(false, std::memory_order_release);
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
  run_parallel(count, cost_per_item, body, nullptr);
}

void parallel_for_beside(int count, std::int64_t cost_per_item,
                         const std::function<void(int begin, int end)> &body,
                         const std::function<void()> &beside) {
  run_parallel(count, cost_per_item, body, &beside);
}

bool release_workers() {
#if defined(_WIN32)
  return false;
#else
  Pool *pool = current_pool.load(std::memory_order_acquire);
  if (pool == nullptr || pool->busy.exchange(true, std::memory_order_acquire)) {
    return false;
  }
  const int helpers = pool->helpers;
  if (helpers > 0) {
    {
      std::lock_guard<std::mutex> hold(pool->lock);
      pool->ending.store(true);
      pool->to_wake = 0;
      pool->generation.fetch_add(1);
      while (pool->sleepers > 0) {
        Sleeper *sleeper = pool->sleeping[--pool->sleepers];
        sleeper->woken = true;
        sleeper->wake.notify_one();
      }
    }
    for (int k = 0; k < helpers; ++k) {
      Worker &worker = pool->workers[k];
      pthread_join(worker.thread, nullptr);
      munmap(worker.mapping, worker.mapped_bytes);
      worker = Worker{};
    }
    pool->helpers = 0;
    pool->ending.store(false);
    pool->released = true;
    pool->may_restart.store(false);
  }
  pool->busy.store(false, std::memory_order_release);
  return helpers > 0;
#endif
}

void allow_workers_again() {
  if (Pool *pool = current_pool.load(std::memory_order_acquire); pool != nullptr) {
    pool->may_restart.store(true);
  }
}

std::int64_t wait_until_at_least(const std::atomic<std::int64_t> &progress, std::int64_t target) {
  for (int spins = 0;; ++spins) {
    const std::int64_t seen = progress.load(std::memory_order_acquire);
    if (seen >= target) {
      return seen;
    }
    if (spins < 64) {
      cpu_pause();
    } else {
      std::this_thread::yield();
    }
  }
}
