// Known false reports of the thread sanitizer in this program, read by the
// sanitizer at start-up (the hook does nothing in other builds).
//
// A callback's exception is thrown on an interpreter thread and caught on the
// waiting thread, which reads it; whichever thread drops the last
// std::exception_ptr frees it. The reference count that orders the read
// before the free lives inside the uninstrumented libstdc++, so the sanitizer
// cannot see it: both the standard futures of the host's commands and the
// exception pointers held by the dispatch promises report the free as a race.
#if defined(__GNUC__)
// Default visibility: the sanitizer's runtime looks the hook up dynamically.
extern "C" __attribute__((visibility("default"))) const char* __tsan_default_suppressions();
extern "C" const char* __tsan_default_suppressions() {
    return "race:std::__exception_ptr::exception_ptr::_M_release\n"
           "race:std::__future_base::_Result<void>::_M_destroy\n";
}
#endif
