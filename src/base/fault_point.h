// Fault injection points. Only the test build of the library arms them; in
// the shipped library every check is a constant false.
// Nothing here needs Tcl, so the reduction's core stays free of it.
#pragma once

#ifdef VEK_FAULT_INJECTION
// True when the named point was armed to fail at this call. When it fires and
// `code` is given, *code receives the error code the test chose.
bool fault_fires(const char *point, int *code = nullptr);
// Arms the point from C++ (unit tests): the Nth call from now fails with code.
void fault_arm(const char *point, int calls, int code = 0);
// Counts pixel buffers handed out and not yet freed.
void fault_count_buffer(int delta);
#else
inline bool fault_fires(const char *, int * = nullptr) {
  return false;
}
inline void fault_count_buffer(int) {}
#endif
