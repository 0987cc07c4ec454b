// SPDX-License-Identifier: Apache-2.0
// Export macro of the host's utility library.
#pragma once

#define OVUTILS_API __attribute__((visibility("default")))
