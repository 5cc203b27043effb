#pragma once

// What the application says about the machine wherever the backend or stored data name the client platform
// (request headers, tracking, the update request, plugin and feedback bodies, web storage).
namespace dorvane {

inline constexpr char kWirePlatform[] = "linux";
inline constexpr char kWireArchitecture[] = "x64";

}  // namespace dorvane
