/*
 * Exercises the fetch guard from the plain address check up to the whole host decision. The first
 * test feeds text straight to IsBlockedFetchAddress; the next two drive CheckFetchHost through
 * map-backed resolvers, so their verdicts need no DNS. The last two use the default resolver and
 * interface lister, so they depend on the machine having an interface address and resolving
 * localhost. The tests share no state and may run in any order.
 */
#include "tools/web_fetch_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace borvik {
namespace {

using Verdict = FetchHostCheck::Verdict;

TEST(WebFetchGuardTest, RefusesEveryAddressOffThePublicInternet) {
  const struct {
    const char* address;
    bool blocked;
  } cases[] = {
      {"127.0.0.1", true},        {"127.255.255.254", true}, {"0.0.0.0", true},         {"0.1.2.3", true},
      {"10.1.2.3", true},         {"172.16.0.1", true},      {"172.31.255.255", true},  {"192.168.1.1", true},
      {"169.254.169.254", true},  {"100.64.0.1", true},      {"100.127.255.255", true}, {"224.0.0.1", true},
      {"239.255.255.250", true},  {"::1", true},             {"::", true},              {"::ffff:127.0.0.1", true},
      {"::ffff:8.8.8.8", true},   {"::127.0.0.1", true},     {"fc00::1", true},         {"fd12:3456::1", true},
      {"fe80::1", true},          {"febf::1", true},         {"fec0::1", true},         {"ff02::1", true},
      {"64:ff9b::10.0.0.1", true}, {"not an address", true}, {"", true},
      {"8.8.8.8", false},         {"93.184.216.34", false},  {"172.15.255.255", false}, {"172.32.0.1", false},
      {"100.63.255.255", false},  {"100.128.0.1", false},    {"11.0.0.1", false},       {"192.169.0.1", false},
      {"2606:4700::1111", false}, {"64:ff9b::8.8.8.8", false},
      // Documentation, benchmarking and reserved ranges, with their neighbours on either side.
      {"192.0.2.0", true},        {"192.0.2.255", true},     {"192.0.1.255", false},    {"192.0.3.0", false},
      {"198.18.0.1", true},       {"198.19.255.255", true},  {"198.17.255.255", false}, {"198.20.0.0", false},
      {"198.51.100.7", true},     {"198.51.99.255", false},  {"198.51.101.0", false},
      {"203.0.113.9", true},      {"203.0.112.255", false},  {"203.0.114.0", false},
      {"240.0.0.1", true},        {"250.1.2.3", true},       {"255.255.255.255", true}, {"239.255.255.255", true},
      {"2001:db8::1", true},      {"2001:db8:ffff::1", true}, {"2001:db9::1", false},
      {"3fff::1", true},          {"3fff:fff::1", true},     {"3ffe::1", false},        {"3fff:1000::1", false},
      {"64:ff9b:1::1", true},     {"64:ff9b:1:ffff::8.8.8.8", true}, {"64:ff9b:2::1", false},
      {"100::1", true},           {"100::ffff:ffff:ffff:ffff", true}, {"100:0:0:1::1", false},
      {"2001::1", true},          {"2001:0:4136:e378::1", true},      {"2001:2::1", true},
      {"2001:1ff:ffff::1", true}, {"2001:200::1", false},
      {"64:ff9b::203.0.113.1", true}, {"64:ff9b::198.18.0.1", true},
      {"2002:c000:0201::1", true}, {"2002:0a00:0001::1", true}, {"2002:0808:0808::1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsBlockedFetchAddress(c.address), c.blocked) << c.address;
  }
}

TEST(WebFetchGuardTest, ChecksEveryAddressANameResolvesTo) {
  // Two names merely contain "localhost" or "10" and have public addresses, so matching on parts
  // of a name would fail here. In rebind.example only the second address is bad, which catches a
  // check that stops at the first.
  const std::map<std::string, std::vector<std::string>> dns = {
      {"public.example", {"93.184.216.34", "2606:2800:220:1::"}},
      {"mylocalhost.example", {"93.184.216.35"}},
      {"www.10.example", {"93.184.216.36"}},
      {"intranet.example", {"10.0.0.5"}},
      {"rebind.example", {"93.184.216.34", "127.0.0.1"}},
      {"metadata.example", {"169.254.169.254"}},
      {"mapped.example", {"::ffff:192.168.0.1"}},
  };
  const HostResolver fake = [&](const std::string& host) -> std::optional<std::vector<std::string>> {
    auto it = dns.find(host);
    if (it == dns.end()) return std::nullopt;
    return it->second;
  };
  // The map has no localhost entry, so kBlocked rather than kUnresolved shows that the name is
  // refused before the resolver is asked, in either letter case.
  const struct {
    const char* host;
    Verdict verdict;
  } cases[] = {
      {"public.example", Verdict::kAllowed},      {"mylocalhost.example", Verdict::kAllowed},
      {"www.10.example", Verdict::kAllowed},      {"intranet.example", Verdict::kBlocked},
      {"rebind.example", Verdict::kBlocked},      {"metadata.example", Verdict::kBlocked},
      {"mapped.example", Verdict::kBlocked},      {"missing.example", Verdict::kUnresolved},
      {"localhost", Verdict::kBlocked},           {"LocalHost", Verdict::kBlocked},
  };
  for (const auto& c : cases) {
    // The lister keeps its default, so the allowed cases also rely on this machine holding none of
    // their addresses.
    EXPECT_EQ(CheckFetchHost(c.host, fake).verdict, c.verdict) << c.host;
  }
  // An allowed result keeps all addresses in resolver order; a blocked one carries none, leaving
  // the caller nothing to connect to.
  EXPECT_EQ(CheckFetchHost("public.example", fake).addresses, dns.at("public.example"));
  EXPECT_TRUE(CheckFetchHost("intranet.example", fake).addresses.empty());
}

TEST(WebFetchGuardTest, RefusesTheAddressesOfThisMachinesOwnInterfaces) {
  const std::map<std::string, std::vector<std::string>> dns = {
      {"self.example", {"93.184.216.50"}},
      {"self6.example", {"2606:2800:220:1::50"}},
      {"mixed.example", {"93.184.216.34", "93.184.216.50"}},
      {"other.example", {"93.184.216.34"}},
  };
  const HostResolver fake = [&](const std::string& host) -> std::optional<std::vector<std::string>> {
    auto it = dns.find(host);
    if (it == dns.end()) return std::nullopt;
    return it->second;
  };
  int listed = 0;
  const LocalAddressLister own = [&] {
    ++listed;
    // The IPv6 entry is spelled out while the map has the "::50" form. They match only because
    // both are parsed to bytes before comparison.
    return std::vector<std::string>{"93.184.216.50", "2606:2800:220:1:0:0:0:50", "fe80::1"};
  };
  const struct {
    const char* host;
    Verdict verdict;
  } cases[] = {
      {"self.example", Verdict::kBlocked},      {"self6.example", Verdict::kBlocked},
      {"mixed.example", Verdict::kBlocked},     {"other.example", Verdict::kAllowed},
      {"93.184.216.50", Verdict::kBlocked},     {"93.184.216.51", Verdict::kAllowed},
  };
  for (const auto& c : cases) {
    const HostResolver resolve = [&](const std::string& host) -> std::optional<std::vector<std::string>> {
      if (auto found = fake(host)) return found;
      return std::vector<std::string>{host};
    };
    EXPECT_EQ(CheckFetchHost(c.host, resolve, own).verdict, c.verdict) << c.host;
  }
  // Each of the six cases has only addresses that pass the range check, so each reaches the lister
  // once. A new case refused by range would return earlier and not count.
  EXPECT_EQ(listed, 6) << "the interfaces are read at every check, not once";
}

TEST(WebFetchGuardTest, ThisMachinesInterfacesAreListedAndRefused) {
  const std::vector<std::string> own = LocalInterfaceAddresses();
  // An empty list, which a failed getifaddrs also gives, would let the loop below pass without
  // checking anything.
  ASSERT_FALSE(own.empty());
  for (const std::string& address : own) {
    EXPECT_EQ(CheckFetchHost(address).verdict, Verdict::kBlocked) << address;
  }
}

// The system resolver: names and literals that reach this machine without any network lookup.
TEST(WebFetchGuardTest, TheSystemResolverLeadsLocalNamesAndShorthandsToRefusal) {
  // Shorthands become dotted form in the resolver before the range check: 2130706433 is 127 * 2^24
  // + 1, hence 127.0.0.1.
  for (const char* host : {"localhost", "127.0.0.1", "::1", "0.0.0.0", "2130706433", "127.1", "0x7f.0.0.1",
                           "::ffff:127.0.0.1", "10.1.2.3", "192.168.1.1", "169.254.169.254"}) {
    EXPECT_EQ(CheckFetchHost(host).verdict, Verdict::kBlocked) << host;
  }
  // CheckFetchHost refuses this name without resolving it, so the resolver is asked directly.
  // Either loopback family will do, since hosts differ in which they map.
  const auto localhost = ResolveHostAddresses("localhost");
  ASSERT_TRUE(localhost.has_value());
  EXPECT_THAT(*localhost, ::testing::Contains(::testing::AnyOf("127.0.0.1", "::1")));
  EXPECT_EQ(ResolveHostAddresses("2130706433"), std::vector<std::string>{"127.0.0.1"});
  const auto literal = CheckFetchHost("93.184.216.34");
  EXPECT_EQ(literal.verdict, Verdict::kAllowed);
  EXPECT_EQ(literal.addresses, std::vector<std::string>{"93.184.216.34"});
}

}  // namespace
}  // namespace borvik
