// SPDX-License-Identifier: Apache-2.0
// A DLL for the loader tests: one export, found by name.
extern "C" __declspec(dllexport) int SkyquillTestAnswer() { return 42; }
