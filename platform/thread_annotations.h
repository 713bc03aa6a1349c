// Clang thread-safety annotations: which lock guards a member (GUARDED_BY),
// which locks a function needs held (REQUIRES) or takes and gives back
// (ACQUIRE, RELEASE). A clang build with -Wthread-safety checks every access
// against them; under any other compiler they expand to nothing.
#pragma once

#if defined(__clang__)
#define DS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define DS_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) DS_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY DS_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) DS_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) DS_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) DS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) DS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) DS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) DS_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) DS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RETURN_CAPABILITY(x) DS_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS DS_THREAD_ANNOTATION(no_thread_safety_analysis)
