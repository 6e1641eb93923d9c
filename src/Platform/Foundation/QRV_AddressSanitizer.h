// QRV_ADDRESS_SANITIZER is 1 in code compiled with AddressSanitizer, by GCC (which says so with
// __SANITIZE_ADDRESS__) or by Clang (which says so only through __has_feature).
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define QRV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QRV_ADDRESS_SANITIZER 1
#endif
#endif

#ifndef QRV_ADDRESS_SANITIZER
#define QRV_ADDRESS_SANITIZER 0
#endif
