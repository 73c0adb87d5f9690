#pragma once

#include <functional>
#include <string>

namespace plimo_p2p::detail {

/// Receives each formatted diagnostic line of the peer-to-peer client.
using TraceSink = std::function<void(const std::string& line)>;

/// Installs the one sink; an empty function removes it. The program installs
/// none, so the lines are never formatted; tests install one to read them.
/// Thread contract: any thread; a line being traced on another thread may
/// still reach the sink that was replaced.
void SetTraceSink(TraceSink sink);

/// printf-style; formats only while a sink is installed and then hands the
/// line to it on the calling thread, with no lock held.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace plimo_p2p::detail
