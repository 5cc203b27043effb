// Reading one 24 MB MCP reply (a tools/list answer of a server with very many tools, all on one line):
//   * BM_StdioReplyLines: the stdio transport's line reading, fed in the 4 KB pieces it reads from the pipe;
//   * BM_PlainLineSplit: the floor, the same pieces split at their line feeds the plain way (each piece searched
//     once, a line's bytes collected as they come), nothing else;
//   * BM_MemchrWholeReply: the bytes held whole and searched for their line feed: what memory bandwidth allows;
//   * BM_EventStreamReply and BM_ParseReply: the HTTP transport's event-stream reading in libcurl's 16 KB
//     blocks, JSON included, against parsing the reply text alone;
//   * BM_StdioTransportSend: one whole request and reply through a child process's pipes, JSON included.
// Reported: bytes/s of the reply.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "base/json_parse.h"
#include "base/line_buffer.h"
#include "bench_util.h"
#include "extensions/mcp_http_transport.h"
#include "extensions/mcp_stdio_transport.h"

namespace {

constexpr size_t kReplyBytes = 24 * 1024 * 1024;
constexpr size_t kPipeReadBytes = 4096;
constexpr size_t kCurlBlockBytes = 16 * 1024;
constexpr int kRequestId = 2;

// The reply line, line feed included: tools with a description and an input schema each, as servers send them.
std::string MakeReply() {
  nlohmann::json tools = nlohmann::json::array();
  size_t size = 0;
  for (int i = 0; size < kReplyBytes; ++i) {
    nlohmann::json tool = {
        {"name", "lookup_" + std::to_string(i)},
        {"description", "Finds the clauses of contract " + std::to_string(i) +
                            " that mention a party, a date or an amount; answers with the clause numbers and "
                            "their text. Fristen und Beträge werden wörtlich zitiert — 条款原文照录."},
        {"inputSchema",
         {{"type", "object"},
          {"properties",
           {{"party", {{"type", "string"}, {"description", "Name of the party"}}},
            {"from", {{"type", "string"}, {"format", "date"}}},
            {"limit", {{"type", "integer"}, {"minimum", 1}, {"maximum", 500}}}}},
          {"required", {"party"}}}}};
    size += tool.dump().size() + 1;
    tools.push_back(std::move(tool));
  }
  return nlohmann::json{{"jsonrpc", "2.0"}, {"id", kRequestId}, {"result", {{"tools", std::move(tools)}}}}.dump() +
         "\n";
}

const std::string& Reply() {
  static const std::string reply = MakeReply();
  return reply;
}

void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Reply().size()));
}

void BM_StdioReplyLines(benchmark::State& state) {
  const std::string_view reply = Reply();
  for (auto _ : state) {
    borvik::LineBuffer buffer;
    size_t line_bytes = 0;
    for (size_t at = 0; at < reply.size(); at += kPipeReadBytes) {
      buffer.Append(reply.substr(at, kPipeReadBytes));
      while (const auto line = buffer.NextLine()) line_bytes += line->size();
    }
    if (line_bytes + 1 != reply.size()) state.SkipWithError("line lost");
    benchmark::DoNotOptimize(line_bytes);
  }
  Report(state);
}
BENCHMARK(BM_StdioReplyLines)->Unit(benchmark::kMillisecond);

void BM_PlainLineSplit(benchmark::State& state) {
  const std::string_view reply = Reply();
  for (auto _ : state) {
    std::string line;
    size_t line_bytes = 0;
    for (size_t at = 0; at < reply.size(); at += kPipeReadBytes) {
      const std::string_view piece = reply.substr(at, kPipeReadBytes);
      size_t start = 0;
      while (const void* newline = std::memchr(piece.data() + start, '\n', piece.size() - start)) {
        const size_t end = static_cast<size_t>(static_cast<const char*>(newline) - piece.data());
        line.append(piece.substr(start, end - start));
        line_bytes += line.size();
        line.clear();
        start = end + 1;
      }
      line.append(piece.substr(start));
    }
    if (line_bytes + 1 != reply.size()) state.SkipWithError("line lost");
    benchmark::DoNotOptimize(line_bytes);
  }
  Report(state);
}
BENCHMARK(BM_PlainLineSplit)->Unit(benchmark::kMillisecond);

void BM_MemchrWholeReply(benchmark::State& state) {
  const std::string_view reply = Reply();
  for (auto _ : state) {
    const void* newline = std::memchr(reply.data(), '\n', reply.size());
    benchmark::DoNotOptimize(newline);
  }
  Report(state);
}
BENCHMARK(BM_MemchrWholeReply)->Unit(benchmark::kMillisecond);

void BM_EventStreamReply(benchmark::State& state) {
  const std::string stream = "data: " + Reply() + "\n";
  for (auto _ : state) {
    borvik::HttpResponseContext context;
    context.request_id = kRequestId;
    for (size_t at = 0; at < stream.size() && !context.finished; at += kCurlBlockBytes) {
      borvik::consume_sse_chunk(context, std::string_view(stream).substr(at, kCurlBlockBytes), false);
    }
    if (!context.finished) state.SkipWithError("no reply");
    benchmark::DoNotOptimize(context.reply);
  }
  Report(state);
}
BENCHMARK(BM_EventStreamReply)->Unit(benchmark::kMillisecond);

void BM_ParseReply(benchmark::State& state) {
  for (auto _ : state) {
    nlohmann::json reply = borvik::ParseJson(Reply());
    benchmark::DoNotOptimize(reply);
  }
  Report(state);
}
BENCHMARK(BM_ParseReply)->Unit(benchmark::kMillisecond);

// A child that answers every request line with the reply file.
void BM_StdioTransportSend(benchmark::State& state) {
  borvik::bench::ScratchDir scratch("mcp-reply-bench-");
  const std::filesystem::path file = scratch.path() / "reply.json";
  std::ofstream(file, std::ios::binary) << Reply();
  borvik::StdioTransport transport("/bin/sh", {"-c", "while read -r line; do cat \"$REPLY_FILE\"; done"},
                                   {{"REPLY_FILE", file.string()}}, 60, borvik::bench::NullLogger());
  if (!transport.Start()) state.SkipWithError("child did not start");
  const nlohmann::json request = {{"jsonrpc", "2.0"}, {"id", kRequestId}, {"method", "tools/list"}};
  for (auto _ : state) {
    nlohmann::json reply = transport.Send(request, {}, {}, {});
    benchmark::DoNotOptimize(reply);
  }
  Report(state);
}
BENCHMARK(BM_StdioTransportSend)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
