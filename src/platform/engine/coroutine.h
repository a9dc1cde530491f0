#pragma once

// The coroutine types under their standard names. The browser build's standard library (libc++
// 13) has them only in <experimental/coroutine>, which its compiler accepts with a deprecation
// warning on every coroutine; that warning alone is silenced there, the others stay errors.
#if __has_include(<coroutine>)
#include <coroutine>
#else
#include <experimental/coroutine>
#pragma clang diagnostic ignored "-Wdeprecated-experimental-coroutine"
namespace std {
using std::experimental::coroutine_handle;
using std::experimental::suspend_always;
using std::experimental::suspend_never;
}  // namespace std
#endif
