// Stand-in until the worker pool arrives: every call runs on the calling
// thread, in one band.
#include "parallel/parallel.h"

int worker_count() {
  return 1;
}

void parallel_for(int count, std::int64_t, const std::function<void(int begin, int end)> &body) {
  if (count > 0) {
    body(0, count);
  }
}
