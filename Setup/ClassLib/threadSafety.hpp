// Annotations for Clang's thread-safety analysis (-Wthread-safety): a lock
// type is a capability, a guard that holds one for a scope a scoped
// capability, and data names the lock it is read and written under. With
// the analysis on, a read or write of guarded data without its lock does
// not compile. Other compilers see nothing of them.
#pragma once

#if defined(__clang__) && defined(__has_attribute)
#if __has_attribute(capability)
#define THREAD_ANNOTATION(x) __attribute__((x))
#endif
#endif
#ifndef THREAD_ANNOTATION
#define THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks.
#define CAPABILITY(kind) THREAD_ANNOTATION(capability(kind))
// A class whose objects hold a lock from construction to destruction.
#define SCOPED_CAPABILITY THREAD_ANNOTATION(scoped_lockable)
// Data read and written only with the lock held.
#define GUARDED_BY(lock) THREAD_ANNOTATION(guarded_by(lock))
// A function called only with the lock(s) held.
#define REQUIRES(...) THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes the lock(s) and returns holding them.
#define ACQUIRE(...) THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// A function that lets the held lock(s) go.
#define RELEASE(...) THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that is not checked: only where a comment says why the data it
// touches needs no lock there.
#define NO_THREAD_SAFETY_ANALYSIS THREAD_ANNOTATION(no_thread_safety_analysis)
