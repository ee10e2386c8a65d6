#pragma once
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
// 1. The body must not call Tcl or Tk. An exception thrown by a band is
// rethrown on the calling thread after every band has finished.
void parallel_for(int count, std::int64_t cost_per_item,
                  const std::function<void(int begin, int end)> &body);
