#pragma once

#include <span>
#include <string>

/// The module names, besides "plimo", whose frames count as our own code
/// when a request's origin is looked for.
inline constexpr const char* kOriginModuleNames[] = {"communicate", "mobilep2p", "mvproxy"};

/// Walks call-stack symbol lines (innermost first, as backtrace_symbols
/// gives them) from the outermost inwards and answers the hexadecimal
/// digits of the frame address ("[0x…]") of the first line that names
/// "plimo" or one of kOriginModuleNames; empty when no line does.
std::string originFrameAddress(std::span<const std::string> lines);
