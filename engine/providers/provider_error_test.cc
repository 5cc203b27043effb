/*
 * Pins down how ClassifyHttpError weighs the status against the body, and what a ProviderError
 * still carries after a move. One table pairs statuses and bodies with the expected kind; the
 * other test builds an error by hand.
 */
#include "providers/provider_error.h"

#include <gtest/gtest.h>

#include <utility>

namespace borvik {
namespace {

struct ClassifyCase {
  int status;
  const char* body;
  ProviderErrorKind kind;
};

TEST(ClassifyHttpError, Cases) {
  using K = ProviderErrorKind;
  // Bodies that contradict a fixed status check that the status wins: 404 with context_length
  // stays NotFound. 501 is not fixed, so its body counts: "billing issue" gives Billing, while an
  // empty or unknown body falls back to ServerError because 501 is at least 500.
  const ClassifyCase cases[] = {
      {401, "", K::Auth},
      {403, "insufficient_quota", K::Auth},
      {402, "", K::Billing},
      {404, "context_length", K::NotFound},
      {429, "maximum context length exceeded", K::RateLimit},
      {500, "", K::ServerError},
      {502, "billing", K::ServerError},
      {503, "", K::ServerError},
      {504, "", K::ServerError},
      {501, "", K::ServerError},
      {501, "billing issue", K::Billing},
      {501, "something else", K::ServerError},
      {400, "", K::Unknown},
      {400, "This model's maximum context length is 8192 tokens", K::ContextOverflow},
      {413, "context_length_exceeded", K::ContextOverflow},
      {413, "payload too large", K::Unknown},
      {400, "billing and context_length", K::Billing},
      {400, "Billing", K::Unknown},
      {400, "insufficient_credits", K::Billing},
      {400, "context_window exceeded", K::ContextOverflow},
      {400, "input length and `max_tokens` exceed context limit", K::ContextOverflow},
      {400, "input length and max_tokens exceed context limit", K::ContextOverflow},
      {422, "bad request", K::Unknown},
      {599, "bad gateway-ish", K::ServerError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ClassifyHttpError(c.status, c.body), c.kind) << c.status << " " << c.body;
  }
}

TEST(ProviderError, CarriesItsFieldsAndMoves) {
  ProviderError error(ProviderErrorKind::ContextOverflow, 400, "too long", "openai");
  EXPECT_EQ(static_cast<int32_t>(error.kind), 6);
  EXPECT_EQ(error.http_status, 400);
  EXPECT_EQ(error.provider, "openai");
  EXPECT_EQ(error.retry_after, 0);
  EXPECT_STREQ(error.what(), "too long");
  error.retry_after = 7;
  // The class declares no move constructor, so the implicit one applies: it moves the provider
  // text and copies retry_after, and what() must survive it.
  ProviderError moved(std::move(error));
  EXPECT_EQ(moved.provider, "openai");
  EXPECT_EQ(moved.retry_after, 7);
  EXPECT_STREQ(moved.what(), "too long");
  EXPECT_TRUE(error.provider.empty());  // NOLINT(bugprone-use-after-move): moving empties the source
}

}  // namespace
}  // namespace borvik
