// Sanitizer settings of the graph-layer test programs. GLib allocates once,
// for the life of the process, in its library constructors; the leak check
// reports that unless it sees the full stack (GLib is built without frame
// pointers, so stacks are unwound the slow way).

extern "C" {

const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

const char* __lsan_default_suppressions() { return "leak:_dl_init\n"; }

}
