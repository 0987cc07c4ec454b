// SPDX-License-Identifier: Apache-2.0
// Export macro of the Skyquill library: everything else stays hidden.
#pragma once

#if defined(_WIN32)
#if defined(SKYQUILL_BUILDING_LIBRARY)
#define SKYQUILL_API __declspec(dllexport)
#else
#define SKYQUILL_API __declspec(dllimport)
#endif
#else
#define SKYQUILL_API __attribute__((visibility("default")))
#endif
