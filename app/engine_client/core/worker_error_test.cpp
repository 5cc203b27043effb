/*
 * Checks the text of status codes and errors, the compacting of error text for replies, and
 * trimming at the edges of valid and broken UTF-8. The larger tests are tables whose rows carry a
 * name or code that is printed when a row fails.
 */
#include "engine_client/core/worker_error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace dorvane::engine {
namespace {

TEST(StatusText, NamesEveryEngineStatus) {
  // Covers each known code and both sides of the range: -7 is the first value below it, 1 and 42
  // are positive, and all three fall to the default text.
  const std::pair<int32_t, const char*> cases[] = {
      {0, "success"},          {-1, "generic error"}, {-2, "invalid parameter"},   {-3, "not initialized"},
      {-4, "agent error"},     {-5, "timeout"},       {-6, "configuration error"}, {-7, "unknown error"},
      {1, "unknown error"},    {42, "unknown error"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(statusText(status), text) << status;
  EXPECT_EQ(statusFailure("Failed to set event port", -2), "Failed to set event port: invalid parameter (code: -2)");
}

TEST(ErrorTextForm, PlainAndStateErrorsCarryTheirPrefix) {
  EXPECT_EQ(EngineError::plain("boom").textForm(), "Exception: boom");
  EXPECT_EQ(EngineError::state("Borvik is not initialized").textForm(), "Bad state: Borvik is not initialized");
  // The function sees only a std::exception reference, so the prefix depends on the dynamic type
  // of the error.
  EXPECT_EQ(errorTextForm(EngineError::plain("x")), "Exception: x");
  // An error of another type keeps its bare message, without "Exception: ".
  EXPECT_EQ(errorTextForm(std::runtime_error("platform says no")), "platform says no");
}

// One row: `text` and `context` go into compactError, and `expected` is the whole result.
struct CompactCase {
  const char* name;
  std::string text;
  std::optional<std::string> context;
  std::string expected;
};

TEST(CompactError, StripsLeadingPrefixesAndAddsTheContextOnce) {
  // Some literals are split after a hex escape because the escape would otherwise take in
  // following letters that are hex digits, such as the E of "Exception" or the b of "boom".
  const CompactCase cases[] = {
      {"plain text unchanged", "Failed to rename session", std::nullopt, "Failed to rename session"},
      {"one prefix", "Exception: boom", std::nullopt, "boom"},
      {"doubled prefix", "Exception: Exception: boom", std::nullopt, "boom"},
      {"prefix then blanks", "Exception:    boom", std::nullopt, "boom"},
      {"outer white space and BOM", " \t\xEF\xBB\xBF" "Exception: boom \n", std::nullopt, "boom"},
      {"no-break space trimmed", "\xC2\xA0" "boom" "\xE3\x80\x80", std::nullopt, "boom"},
      {"processing context removed", "Message processing failed: Exception: inner", std::nullopt, "inner"},
      {"prefixes in either order",
       "Exception: Message processing failed: Exception: Message processing failed: x", std::nullopt, "x"},
      {"inner prefix kept", "Rename session failed: Exception: Failed", std::nullopt,
       "Rename session failed: Exception: Failed"},
      {"state error kept", "Bad state: Worker not initialized", std::nullopt, "Bad state: Worker not initialized"},
      {"context added", "Exception: boom", std::string("Message processing failed"), "Message processing failed: boom"},
      {"context not doubled", "Message processing failed: Exception: boom", std::string("Message processing failed"),
       "Message processing failed: boom"},
      {"other context kept apart", "Agent processing failed: agent error (code: -4)", std::string("Ctx"),
       "Ctx: Agent processing failed: agent error (code: -4)"},
      {"empty", "   ", std::nullopt, ""},
  };
  for (const CompactCase& c : cases) {
    EXPECT_EQ(compactError(c.text, c.context), c.expected) << c.name;
  }
}

TEST(TrimUnicodeSpace, LeavesBrokenUtf8Alone) {
  // 0xFF is no valid lead byte and 0xC3 announces a second byte that does not come. Each counts as
  // one non-space byte, so trimming stops there and the inner spaces survive.
  EXPECT_EQ(trimUnicodeSpace("\xFF x \xC3"), "\xFF x \xC3");
  // E2 80 A8 is U+2028, a line separator, so the backward and forward walks can consume the whole
  // text.
  EXPECT_EQ(trimUnicodeSpace("  \xE2\x80\xA8"), "");
  EXPECT_EQ(trimUnicodeSpace("a\xE2\x80\x8B"), "a\xE2\x80\x8B") << "a zero-width space is not white space";
}

}  // namespace
}  // namespace dorvane::engine
