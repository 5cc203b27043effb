#pragma once

// The JavaScript module the node_repl tool's child process runs (an ECMAScript module): it reads one request
// {"id", "code"} a line from standard input, runs the code as the body of an async function with a capturing
// console and the `nodeRepl` helper object, and writes one reply {"id", "ok", "text", "images", "meta"} a line.
namespace dorvane {

extern const char kNodeReplModuleSource[];

}  // namespace dorvane
