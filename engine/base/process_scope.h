#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Child programs end with whatever started them: their session, their engine context, the engine process.
//
// A process tree cannot be followed by ancestry alone: a descendant that calls setsid leaves the process group,
// and one whose parent exits is adopted by another process. So every child the engine starts carries a marker
// in its environment, which its own children inherit: the variable named BORVIK_PROCESS_SCOPE_ followed by a
// token of this engine process, whose value is the child's scope followed by "/". Scopes nest with "/"
// ("<context>/<session>"), so ending a scope ends every scope below it. A process that wipes its own
// environment is out of reach; nothing short of a kernel container could follow it.
//
// When the engine process dies, however it dies, a watchdog ends every process carrying this engine process's
// marker: borvik-watchdog (base/watchdog/), a small program of its own that only waits for the engine's end of a
// pipe to close. Being a separate program, it shares none of the engine's memory.
namespace borvik {

// The environment entry ("NAME=value") for a child started for `scope`; an empty scope marks it only as a
// child of this engine process.
std::string ProcessScopeEntry(std::string_view scope);

// `outer` followed by "/" and `inner`, with any "/" inside `inner` made "_" so that it stays one level.
std::string JoinProcessScope(std::string_view outer, std::string_view inner);

// A fresh random scope name, for an owner whose processes must be told apart from everyone else's.
std::string NewProcessScopeName();

// The watchdog program: borvik-watchdog in the folder of the file that holds the engine's code (libborvik_c.so,
// or the program that links the engine in). Empty when that file's absolute path cannot be told.
std::string ProcessWatchdogProgram();

// Starts the watchdog program, once per engine process; later calls do nothing. Called before the first child
// starts. When the program cannot be started, the engine process runs without a watchdog and logs why, once.
void EnsureProcessWatchdog();
// The same with the program to start named (ProcessWatchdogProgram() above); the first call of either wins.
void EnsureProcessWatchdog(const std::string& program);

// Kills (SIGKILL) every process of this user whose environment carries the marker of `scope` or of a scope below
// it, and looks again until a look finds none (a bounded number of times), so that children forked meanwhile
// go too. The calling process is never signalled. Returns how many processes were signalled; 0 at once when
// this engine process never started a child.
std::size_t EndProcessScope(std::string_view scope);

}  // namespace borvik
