#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace borvik {

// Every request to a model service carries the declarations of the tools it offers: an MCP tool's name,
// description and input schema, or, for a deferred tool, its name, title and description in ToolSearch's
// description. An MCP service writes these texts itself, so without bounds a single service could make every
// request of every session larger than any model's context window, and so break every session. The bounds leave
// honest tools room to spare (their descriptions run to a few hundred bytes, their schemas to a few KiB) and keep
// one service to about a quarter of a 128,000-token window.

// A title or a description longer than its bound is cut between two characters and ends in "…", the bound
// counting the mark too. What the model is told of such a tool is the cut text, wherever it is rendered.
inline constexpr std::size_t kMaxMcpToolTitleBytes = 256;
inline constexpr std::size_t kMaxMcpToolDescriptionBytes = 8 * 1024;

// An input schema whose compact JSON text is longer, or that is a value other than a JSON object, is never cut (a
// cut schema would describe other arguments than the tool takes): its tool is not offered. A tool that declares no
// schema (none, or null) takes no arguments: it is offered with the empty schema.
inline constexpr std::size_t kMaxMcpToolSchemaBytes = 32 * 1024;

// What all the tools of one service may add to a request together, each counted as McpDeclarationBytes does. The
// tools are taken in the order the service lists them, each one while it still fits; the others are not offered.
inline constexpr std::size_t kMaxMcpServiceDeclarationBytes = 128 * 1024;

// What the tools of all services may add to a request together: four services' full shares, some 140,000 tokens
// at most. A service's share is cut to what the services registered before it leave of this (a service registered
// again keeps the room it holds).
inline constexpr std::size_t kMaxMcpDeclarationBytes = 512 * 1024;

// The mark that ends a cut title or description.
inline constexpr std::string_view kMcpDeclarationCutMark = "\u2026";

// Cuts `text` in place to at most `limit` bytes as described above; a text within `limit` stays as it is.
// `limit` must be larger than the mark.
void CutMcpDeclarationText(std::string& text, std::size_t limit);

// The bytes one tool adds to each request, its texts counted as JSON strings (quotes and escapes included): its
// name and description, and, offered as it is, the compact text of its schema (`schema_bytes`) and the frame of a
// function tool around them, or, deferred, its title and the marks of its line in ToolSearch's description.
std::size_t McpDeclarationBytes(std::string_view name, std::string_view title, std::string_view description,
                                std::size_t schema_bytes, bool deferred);

}  // namespace borvik
