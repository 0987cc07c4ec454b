// SPDX-License-Identifier: Apache-2.0
// Export macro of the account service stand-in's libraries.
#pragma once

#define LUMO_API extern "C" __attribute__((visibility("default")))
