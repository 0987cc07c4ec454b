// SPDX-License-Identifier: Apache-2.0
// Interface of the route SDK of the host installation: the records the
// product fills and the four functions it calls.
#ifndef ORBIS_SDK_H_
#define ORBIS_SDK_H_

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#if defined(ORBIS_BUILDING_LIBRARY)
#define ORBIS_API __declspec(dllexport)
#else
#define ORBIS_API __declspec(dllimport)
#endif
#else
#define ORBIS_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

// 1368 bytes of zero-terminated narrow texts; every byte not covered by a
// text is zero.
typedef struct OrbisInitInfo {
  char countryCode[10];       // 0
  char homeCountry[10];       // 10
  char serviceCountry[10];    // 20
  char region[50];            // 30
  char appVersion[100];       // 80
  char appName[100];          // 180
  char osName[64];            // 280
  char osBuild[64];           // 344
  char productName[64];       // 408
  char deviceModel[64];       // 472
  char clientName[64];        // 536
  char configFilePath[256];   // 600
  char caFilePath[256];       // 856
  char cacheFolderPath[256];  // 1112
} OrbisInitInfo;

enum { kOrbisServiceNameSize = 128 };

typedef struct OrbisServiceList {
  char (*services)[kOrbisServiceNameSize];
  int32_t count;
} OrbisServiceList;

typedef void* OrbisHandle;

// Returns 0 and writes *handle on success.
ORBIS_API int32_t OrbisInit(const OrbisInitInfo* info,
                            const OrbisServiceList* services,
                            OrbisHandle* handle, int32_t flags);
// Returns 0 and a URL owned by the SDK in *url; release it with
// ReleaseMemoryInOrbis.
ORBIS_API int32_t GetServiceUrlByKey(OrbisHandle handle, const char* service,
                                     const char* key, char** url);
ORBIS_API void ReleaseMemoryInOrbis(char** url);
ORBIS_API void OrbisUnInit(OrbisHandle handle);

#ifdef __cplusplus
}  // extern "C"

static_assert(sizeof(OrbisInitInfo) == 1368, "init record size");
static_assert(offsetof(OrbisInitInfo, homeCountry) == 10, "offset");
static_assert(offsetof(OrbisInitInfo, serviceCountry) == 20, "offset");
static_assert(offsetof(OrbisInitInfo, region) == 30, "offset");
static_assert(offsetof(OrbisInitInfo, appVersion) == 80, "offset");
static_assert(offsetof(OrbisInitInfo, appName) == 180, "offset");
static_assert(offsetof(OrbisInitInfo, osName) == 280, "offset");
static_assert(offsetof(OrbisInitInfo, osBuild) == 344, "offset");
static_assert(offsetof(OrbisInitInfo, productName) == 408, "offset");
static_assert(offsetof(OrbisInitInfo, deviceModel) == 472, "offset");
static_assert(offsetof(OrbisInitInfo, clientName) == 536, "offset");
static_assert(offsetof(OrbisInitInfo, configFilePath) == 600, "offset");
static_assert(offsetof(OrbisInitInfo, caFilePath) == 856, "offset");
static_assert(offsetof(OrbisInitInfo, cacheFolderPath) == 1112, "offset");
static_assert(offsetof(OrbisServiceList, count) == 8, "offset");
#endif

#endif  // ORBIS_SDK_H_
