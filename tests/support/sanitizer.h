// PAGERAST_ASAN is defined when the tests are built with AddressSanitizer,
// whose shadow memory makes limits on a process's address space meaningless.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PAGERAST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PAGERAST_ASAN 1
#endif
#endif
