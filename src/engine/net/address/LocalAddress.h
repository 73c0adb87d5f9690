#pragma once

#include <string>

namespace common {

// Classifying IPv4 addresses to choose the one this host shows its peers.

/// The first public address of a ","-separated list, else its first private
/// one, else "0.0.0.0". Empty items, reserved addresses and items that are no
/// dotted IPv4 address are skipped.
std::string PickLocalIPv4(const std::string& list);

/// 127.0.0.1 and 0.0.0.0 exactly, and the link-local 169.254.0.0/16.
bool IsReservedIPv4(const std::string& address);
/// 10.0.0.0/8, 172.16.0.0/12 and 192.168.0.0/16.
bool IsPrivateIPv4(const std::string& address);
/// (address XOR network) AND mask = 0, each text read as `TInAddr::FromIPv4String`
/// reads it: a text that is no address counts as 255.255.255.255.
bool IsInSubnet(const std::string& address, const std::string& network, const std::string& mask);

}  // namespace common
