#include "tools/web_fetch_guard.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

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
      {Ipv4(192, 168, 0, 0), 16},  // private
      {Ipv4(224, 0, 0, 0), 4},     // multicast
  };
  return std::any_of(std::begin(kBlocked), std::end(kBlocked),
                     [&](const auto& range) { return InPrefix(address, range.network, range.bits); });
}

uint32_t EmbeddedIpv4(const std::array<uint8_t, 16>& bytes) { return Ipv4(bytes[12], bytes[13], bytes[14], bytes[15]); }

bool IsBlockedIpv6(const std::array<uint8_t, 16>& b) {
  const bool first_80_zero = std::all_of(b.begin(), b.begin() + 10, [](uint8_t x) { return x == 0; });
  // ::/96 (unspecified, loopback, IPv4-compatible) and ::ffff:0:0/96 (IPv4-mapped): the socket layer may reach
  // the embedded IPv4 address, so none of them is fetched from.
  if (first_80_zero && ((b[10] == 0 && b[11] == 0) || (b[10] == 0xff && b[11] == 0xff))) return true;
  if ((b[0] & 0xfe) == 0xfc) return true;                  // fc00::/7, unique local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return true;  // fe80::/10, link-local
  if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return true;  // fec0::/10, site-local
  if (b[0] == 0xff) return true;                           // multicast
  // 64:ff9b::/96: a NAT64 gateway forwards to the embedded IPv4 address.
  static constexpr std::array<uint8_t, 12> kNat64 = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::equal(kNat64.begin(), kNat64.end(), b.begin())) return IsBlockedIpv4(EmbeddedIpv4(b));
  return false;
}

bool EqualsIgnoringCase(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
    if (c != b[i]) return false;
  }
  return true;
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

FetchHostCheck CheckFetchHost(const std::string& host, const HostResolver& resolve) {
  if (EqualsIgnoringCase(host, "localhost")) return {FetchHostCheck::Verdict::kBlocked, {}};
  auto addresses = resolve ? resolve(host) : std::nullopt;
  if (!addresses || addresses->empty()) return {FetchHostCheck::Verdict::kUnresolved, {}};
  // One bad address is enough: a name that also points inward could be answered from inside on a retry.
  if (std::any_of(addresses->begin(), addresses->end(), IsBlockedFetchAddress)) {
    return {FetchHostCheck::Verdict::kBlocked, {}};
  }
  return {FetchHostCheck::Verdict::kAllowed, std::move(*addresses)};
}

}  // namespace borvik
