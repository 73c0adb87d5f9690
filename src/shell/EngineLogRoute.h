#pragma once

/// Sends the media engine's diagnostics into the program's log instead of
/// standard output: a line "INFO [PlimoPlayer/JNI]:text" becomes an info
/// record of the module "PlimoPlayer/JNI" with the message "Info:text", and
/// the log's level filters it like any other record. DEBUG lines are debug
/// records, WARN ones info and ERROR and FATAL ones error records; a line
/// without such a prefix is an info record of the module "PlimoPlayer".
/// The media library's own messages take the same road.
/// Called once at start, before the engine runs.
void routeEngineLogToLog();
