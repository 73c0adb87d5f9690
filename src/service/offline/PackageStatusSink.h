#pragma once

#include <cstdint>
#include <functional>

/// Where the offline-package check tells the page how it stands: status -1
/// current, 1 downloading (progress 0 to 1), 0 failed.
using PackageStatusSink = std::function<void(std::int64_t status, double progress)>;

/// Installs the sink; an empty one puts back the stand-in that only logs.
/// Any thread.
void setPackageStatusSink(PackageStatusSink sink);
/// Hands the status to the sink on the main queue. Any thread.
void sendPackageStatus(std::int64_t status, double progress);
