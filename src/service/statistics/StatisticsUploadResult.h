#pragma once

#include "service/statistics/MailBox.h"

#include <cstdint>

/// Whether an upload result asks for a new key at once.
enum class UploadFollowUp { None, RefreshKey };

/// Files one upload result in the box the batch came from: confirms, keeps
/// for a retry or discards by the service's error code. `timeStamp` is the
/// batch's own (for a retry, the one it waits under in the retry box).
///
/// A retry batch from time stamp 0 was taken out of the box; when the result
/// neither confirms nor discards it, its mails are gone and their bytes are
/// released, so the counters hold only what the box still keeps.
///
/// Threads: main thread, as the box.
UploadFollowUp applyUploadResult(MailBox& box, const MailBox::Mails& mails, std::int64_t timeStamp, bool retry,
                                 bool answered, std::int64_t code);
