#pragma once

/// Writes the start-up mark: a record at level 2 (info), module
/// "StartupCrashMark", message "Info:mark", with the place it is written at,
/// only when level 2 passes the log's level. Every start-up step writes it
/// at its entry, between its main steps and at its exit, so the log of a
/// start that crashed shows how far it got. Threads: any.
void writeStartupMark(const char* fileName, int lineNumber, const char* funcName);

#define ZQ_STARTUP_MARK() writeStartupMark(__FILE__, __LINE__, __func__)
