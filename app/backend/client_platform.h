#pragma once

// How the client names itself to the backend: the platform and architecture values sent on the wire and kept in
// storage, and the distribution channel.

namespace dorvane {

inline constexpr char kClientPlatform[] = "linux";
inline constexpr char kClientArch[] = "x64";
inline constexpr char kClientChannel[] = "CLIENT_OFFICIAL";

}  // namespace dorvane
