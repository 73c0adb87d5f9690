#pragma once

/// A one-off question: can the lyric services be reached now? No when the
/// route tables (or the test override of plat::Reachability) show no
/// default route that is up.
bool isLyricNetworkReachable();
