/*
 * Checks Sha256 against two published digests and checks that reading a digest leaves the running
 * hash usable. Known digests are compared as lower-case hex, those of two objects directly.
 */
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace borvik {
namespace {

std::string Hex(const Sha256::Digest& digest) {
  std::string hex;
  for (const uint8_t byte : digest) {
    // Room for two hex digits and the NUL that snprintf adds.
    char two[3];
    std::snprintf(two, sizeof two, "%02x", byte);
    hex += two;
  }
  return hex;
}

TEST(Sha256Test, MatchesTheStandardVectors) {
  EXPECT_EQ(Hex(Sha256().Current()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Sha256 abc;
  abc.Update("abc");
  EXPECT_EQ(Hex(abc.Current()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256Test, GoesOnAfterADigestIsRead) {
  const std::string text = "one line\nanother line\n";
  Sha256 whole;
  whole.Update(text);
  Sha256 pieces;
  pieces.Update(text.substr(0, 5));
  const Sha256::Digest early = pieces.Current();
  // An empty update between two pieces must not change the digest.
  pieces.Update("");
  pieces.Update(text.substr(5));
  EXPECT_EQ(pieces.Current(), whole.Current());
  EXPECT_NE(early, whole.Current());

  Sha256 moved = std::move(pieces);
  EXPECT_EQ(moved.Current(), whole.Current());
}

}  // namespace
}  // namespace borvik
