// Export macro of the host's utility library.
#pragma once

#define OVUTILS_API __attribute__((visibility("default")))
