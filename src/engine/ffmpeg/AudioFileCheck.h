#pragma once

#include <filesystem>
#include <optional>

namespace PlimoPlayer {

/// Why a local file cannot be played, as a user is told.
enum class AudioFileProblem { NotFound, Unreadable, NotAudio };

/// What keeps the file from playing, found before it is played: it is not
/// there, it cannot be opened, or the media library finds no audio in it.
/// Nothing for a playable file. Thread contract: any thread.
std::optional<AudioFileProblem> audioFileProblem(const std::filesystem::path& file);

/// "not found", "cannot be read" or "not an audio file".
const char* audioFileProblemText(AudioFileProblem problem);

}  // namespace PlimoPlayer
