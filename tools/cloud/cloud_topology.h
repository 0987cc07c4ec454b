// SPDX-License-Identifier: Apache-2.0
// Fixed addresses, scopes and paths of the local cloud, shared by the
// program, the test support and the installation builder.
#pragma once

namespace skyquill::cloud {

// One loopback address per service, each on port 443 inside a private
// network namespace.
inline constexpr char kOAuthAddress[] = "127.0.0.11";
inline constexpr char kSmartHomeAddress[] = "127.0.0.12";
inline constexpr char kPrintAddress[] = "127.0.0.13";
inline constexpr int kDefaultPort = 443;

inline constexpr char kPrintScope[] =
    "https://print.skyquill.invalid/auth/print";
inline constexpr char kDomoraScope[] =
    "https://smarthome.skyquill.invalid/auth/devices";
inline constexpr char kPrintRedirectUri[] = "lumo://redirect_uri";
inline constexpr char kTokenCversion[] = "win_OvID_4.0.4.001";

inline constexpr char kAuthorizePath[] = "/oauth2/v3/authorize";
inline constexpr char kTokenPath[] = "/oauth2/v3/token";
inline constexpr char kDevicesPath[] = "/smart-life/v3/devices";
inline constexpr char kFolderPath[] = "/print/v1/files";
inline constexpr char kUploadTarget[] =
    "/print/v1/upload/files?uploadType=multipart";
inline constexpr char kExecutePath[] = "/print/v1/files/execute";
inline constexpr char kTaskPathPrefix[] = "/print/v1/tasks/";

inline constexpr char kFolderMimeType[] = "application/vnd.orvanta-apps.folder";

// Codes expire this long after they were issued; tokens after kTokenLifetime.
inline constexpr int kCodeLifetimeSeconds = 300;
inline constexpr int kTokenLifetimeSeconds = 3600;

}  // namespace skyquill::cloud
