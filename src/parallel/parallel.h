// Work shared among the cores inside one operation. The command stays
// synchronous: every band has finished when parallel_for returns, and only
// the calling thread ever calls Tcl or Tk.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>

// How many threads one call may use: VEKPHOTO_THREADS when set to a
// positive integer (1: the calling thread alone), otherwise the CPUs in the
// process's affinity mask, capped. Read once per process.
int worker_count();

// Splits [0, count) into contiguous bands and runs body(begin, end) on each,
// on the calling thread and the pool's workers, and returns once every band
// is done. Runs everything on the calling thread in one band when
// count * cost_per_item is below the measured threshold or worker_count() is
// 1. The body must not call Tcl or Tk, and must not throw: bands report
// through the state they write (a band that throws ends the process).
//
// cost_per_item is a rough count of nanoseconds that one core spends on one
// item. A call that finds the pool busy with another thread's call (or
// that comes from inside a band) runs on its own thread alone.
void parallel_for(int count, std::int64_t cost_per_item,
                  const std::function<void(int begin, int end)> &body);

// parallel_for, while the calling thread runs `beside` (which may call Tcl
// and Tk) as the workers start on the bands; the calling thread joins them
// once `beside` returns. Without workers, `beside` runs first and then every
// band. `beside` must not throw either.
// The bands must not depend on `beside`, nor `beside` on them.
void parallel_for_beside(int count, std::int64_t cost_per_item,
                         const std::function<void(int begin, int end)> &body,
                         const std::function<void()> &beside);

// Ends the pool's workers and gives their memory back, so that an
// allocation that has just failed on the calling thread can be tried again
// with the memory that a single thread would have had: true when any worker
// ended. False, and nothing happens, while an operation uses the pool (also
// from inside a band) and on Windows. Until allow_workers_again() is called
// the operation goes on without workers.
bool release_workers();

// Called as each command begins: workers let go by release_workers() may
// start again with the next call that wants them.
void allow_workers_again();

// Below this many nanoseconds of work in all, parallel_for stays on the
// calling thread. Waking the workers costs little, but results written by
// other processors are slower for Tk to read back, and a busy machine holds
// some workers up: bilinear resizes gain from small results on, passes that
// mostly move memory (gray, turns, copies) only on photos of several
// megabytes (bench/, scripts/bench.sh).
constexpr std::int64_t parallel_threshold_ns = 300000;

// For bands that must follow one another (a wavefront): returns the value
// of `progress` once it is at least `target`, which another band of the
// same call is on its way to store (with memory_order_release). Spins a
// little, then gives the processor away while it waits.
std::int64_t wait_until_at_least(const std::atomic<std::int64_t> &progress, std::int64_t target);
