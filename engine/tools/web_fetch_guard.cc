#include "tools/web_fetch_guard.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "base/string_util.h"

namespace borvik {
namespace {

bool InPrefix(uint32_t address, uint32_t network, int bits) {
  const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
  return (address & mask) == (network & mask);
}

constexpr uint32_t Ipv4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (uint32_t{a} << 24) | (uint32_t{b} << 16) | (uint32_t{c} << 8) | d;
}

bool IsBlockedIpv4(uint32_t address) {
  static constexpr struct {
    uint32_t network;
    int bits;
  } kBlocked[] = {
      {Ipv4(0, 0, 0, 0), 8},       // unspecified, "this network"
      {Ipv4(10, 0, 0, 0), 8},      // private
      {Ipv4(100, 64, 0, 0), 10},   // carrier-grade NAT
      {Ipv4(127, 0, 0, 0), 8},     // loopback
      {Ipv4(169, 254, 0, 0), 16},  // link-local, cloud metadata services
      {Ipv4(172, 16, 0, 0), 12},   // private
      {Ipv4(192, 0, 2, 0), 24},    // documentation (TEST-NET-1)
      {Ipv4(192, 168, 0, 0), 16},  // private
      {Ipv4(198, 18, 0, 0), 15},   // network benchmarking
      {Ipv4(198, 51, 100, 0), 24}, // documentation (TEST-NET-2)
      {Ipv4(203, 0, 113, 0), 24},  // documentation (TEST-NET-3)
      {Ipv4(224, 0, 0, 0), 4},     // multicast
      {Ipv4(240, 0, 0, 0), 4},     // reserved, up to and including the limited broadcast 255.255.255.255
  };
  return std::any_of(std::begin(kBlocked), std::end(kBlocked),
                     [&](const auto& range) { return InPrefix(address, range.network, range.bits); });
}

uint32_t EmbeddedIpv4(const std::array<uint8_t, 16>& bytes) { return Ipv4(bytes[12], bytes[13], bytes[14], bytes[15]); }

// True when the first `bits` bits of `b` equal those of `prefix`.
bool InPrefix6(const std::array<uint8_t, 16>& b, const std::array<uint8_t, 16>& prefix, int bits) {
  for (int i = 0; i < 16 && bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xff : static_cast<uint8_t>(0xff << (8 - bits));
    if ((b[i] & mask) != (prefix[i] & mask)) return false;
  }
  return true;
}

bool IsBlockedIpv6(const std::array<uint8_t, 16>& b) {
  const bool first_80_zero = std::all_of(b.begin(), b.begin() + 10, [](uint8_t x) { return x == 0; });
  // ::/96 (unspecified, loopback, IPv4-compatible) and ::ffff:0:0/96 (IPv4-mapped): the socket layer may reach
  // the embedded IPv4 address, so none of them is fetched from.
  if (first_80_zero && ((b[10] == 0 && b[11] == 0) || (b[10] == 0xff && b[11] == 0xff))) return true;
  static constexpr struct {
    std::array<uint8_t, 16> prefix;
    int bits;
  } kBlocked[] = {
      {{0x01, 0x00}, 64},                     // 100::/64, discard-only
      {{0x00, 0x64, 0xff, 0x9b, 0x00, 0x01}, 48},  // 64:ff9b:1::/48, local-use NAT64
      {{0x20, 0x01, 0x00, 0x00}, 23},         // 2001::/23, IETF protocol assignments (Teredo, benchmarking, ORCHID)
      {{0x20, 0x01, 0x0d, 0xb8}, 32},         // 2001:db8::/32, documentation
      {{0x3f, 0xff, 0x00}, 20},               // 3fff::/20, documentation
      {{0xfc}, 7},                            // unique local
      {{0xfe, 0x80}, 10},                     // link-local
      {{0xfe, 0xc0}, 10},                     // site-local
      {{0xff}, 8},                            // multicast
  };
  if (std::any_of(std::begin(kBlocked), std::end(kBlocked),
                  [&](const auto& range) { return InPrefix6(b, range.prefix, range.bits); })) {
    return true;
  }
  // 64:ff9b::/96: a NAT64 gateway forwards to the embedded IPv4 address.
  static constexpr std::array<uint8_t, 16> kNat64 = {0x00, 0x64, 0xff, 0x9b};
  if (InPrefix6(b, kNat64, 96)) return IsBlockedIpv4(EmbeddedIpv4(b));
  // 2002::/16: a 6to4 relay forwards to the IPv4 address in bits 16 to 47.
  static constexpr std::array<uint8_t, 16> k6to4 = {0x20, 0x02};
  if (InPrefix6(b, k6to4, 16)) return IsBlockedIpv4(Ipv4(b[2], b[3], b[4], b[5]));
  return false;
}

// The address as 16 bytes, IPv4 in its IPv4-mapped form, so that both families compare alike.
std::optional<std::array<uint8_t, 16>> AddressBytes(const std::string& address) {
  std::array<uint8_t, 16> bytes{};
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) {
    bytes[10] = bytes[11] = 0xff;
    std::memcpy(bytes.data() + 12, &v4, 4);
    return bytes;
  }
  if (inet_pton(AF_INET6, address.c_str(), bytes.data()) == 1) return bytes;
  return std::nullopt;
}

bool IsLocalAddress(const std::string& address, const std::vector<std::string>& local) {
  const auto bytes = AddressBytes(address);
  return bytes && std::any_of(local.begin(), local.end(), [&](const std::string& own) { return AddressBytes(own) == bytes; });
}

}  // namespace

bool IsBlockedFetchAddress(const std::string& address) {
  in_addr v4{};
  if (inet_pton(AF_INET, address.c_str(), &v4) == 1) return IsBlockedIpv4(ntohl(v4.s_addr));
  std::array<uint8_t, 16> v6{};
  if (inet_pton(AF_INET6, address.c_str(), v6.data()) == 1) return IsBlockedIpv6(v6);
  return true;
}

std::optional<std::vector<std::string>> ResolveHostAddresses(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> list(found, freeaddrinfo);
  std::vector<std::string> addresses;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (entry->ai_family == AF_INET) {
      raw = &reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
    } else if (entry->ai_family == AF_INET6) {
      raw = &reinterpret_cast<const sockaddr_in6*>(entry->ai_addr)->sin6_addr;
    } else {
      continue;
    }
    if (!inet_ntop(entry->ai_family, raw, text, sizeof(text))) continue;
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
  }
  if (addresses.empty()) return std::nullopt;
  return addresses;
}

std::vector<std::string> LocalInterfaceAddresses() {
  std::vector<std::string> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owned(list, freeifaddrs);
  for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw = nullptr;
    if (entry->ifa_addr->sa_family == AF_INET) {
      raw = &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      raw = &reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
    } else {
      continue;
    }
    if (inet_ntop(entry->ifa_addr->sa_family, raw, text, sizeof(text))) addresses.emplace_back(text);
  }
  return addresses;
}

FetchHostCheck CheckFetchHost(const std::string& host, const HostResolver& resolve,
                              const LocalAddressLister& local_addresses) {
  if (AsciiLower(host) == "localhost") return {FetchHostCheck::Verdict::kBlocked, {}};
  auto addresses = resolve ? resolve(host) : std::nullopt;
  if (!addresses || addresses->empty()) return {FetchHostCheck::Verdict::kUnresolved, {}};
  // One bad address is enough: a name that also points inward could be answered from inside on a retry.
  if (std::any_of(addresses->begin(), addresses->end(), IsBlockedFetchAddress)) {
    return {FetchHostCheck::Verdict::kBlocked, {}};
  }
  // A public address this machine holds itself reaches its own services as surely as the loopback does. Read
  // now rather than once, since interfaces come and go while the engine runs.
  const std::vector<std::string> local = local_addresses ? local_addresses() : std::vector<std::string>{};
  if (std::any_of(addresses->begin(), addresses->end(),
                  [&](const std::string& address) { return IsLocalAddress(address, local); })) {
    return {FetchHostCheck::Verdict::kBlocked, {}};
  }
  return {FetchHostCheck::Verdict::kAllowed, std::move(*addresses)};
}

}  // namespace borvik
