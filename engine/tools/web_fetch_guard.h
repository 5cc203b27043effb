#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace borvik {

// What the fetch guard decided about one host name.
struct FetchHostCheck {
  enum class Verdict {
    kAllowed,     // every address the name has may be contacted; connect to `addresses`
    kBlocked,     // the name or one of its addresses is local, private or otherwise not on the public internet
    kUnresolved,  // the name has no address: no request can be made
  };
  Verdict verdict = Verdict::kUnresolved;
  // Numeric addresses ("93.184.216.34", "2606:2800:220:1::") in the resolver's order; set when allowed.
  std::vector<std::string> addresses;
};

// Decides for one host (a name or an address literal without brackets) of a URL the engine is asked to fetch.
using FetchHostGuard = std::function<FetchHostCheck(const std::string& host)>;

// Numeric addresses of `host`; nullopt when it cannot be resolved.
using HostResolver = std::function<std::optional<std::vector<std::string>>(const std::string& host)>;

// The system resolver (getaddrinfo, IPv4 and IPv6). Address literals, including the shorthand IPv4 forms the C
// library accepts ("2130706433", "127.1"), resolve without a lookup.
std::optional<std::vector<std::string>> ResolveHostAddresses(const std::string& host);

// Numeric addresses of this machine's own network interfaces.
using LocalAddressLister = std::function<std::vector<std::string>()>;

// The addresses of every interface of this machine (getifaddrs), read at each call.
std::vector<std::string> LocalInterfaceAddresses();

// True for an address that must never be fetched from: loopback, private (10/8, 172.16/12, 192.168/16,
// fc00::/7, fec0::/10), link-local (169.254/16, fe80::/10), carrier-grade NAT (100.64/10), multicast,
// unspecified or "this network" (0/8, ::), documentation (192.0.2/24, 198.51.100/24, 203.0.113/24,
// 2001:db8::/32, 3fff::/20), benchmarking (198.18/15), reserved (240/4 with the broadcast address), IPv6
// discard (100::/64), IETF protocol assignments (2001::/23, Teredo among them), local-use NAT64
// (64:ff9b:1::/48), and IPv4 carried inside IPv6 (mapped, compatible, or NAT64 and 6to4 when the embedded
// address is itself refused). Text that is not a numeric address is refused too.
bool IsBlockedFetchAddress(const std::string& address);

// The guard every fetch and every redirect passes: "localhost" is refused by name, then the host is resolved and
// refused when any of its addresses is refused or belongs to one of this machine's interfaces. The caller
// connects to the returned addresses only, so a second lookup cannot lead somewhere else.
FetchHostCheck CheckFetchHost(const std::string& host, const HostResolver& resolve = ResolveHostAddresses,
                              const LocalAddressLister& local_addresses = LocalInterfaceAddresses);

}  // namespace borvik
