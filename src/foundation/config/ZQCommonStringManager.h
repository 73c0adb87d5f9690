#pragma once

#include <cstddef>
#include <string>
#include <vector>

/// A table of texts the program carries enciphered in its resource
/// "zqCommonSss.zq" (AES-CBC under the key and IV of BuiltInKeys), read once.
/// Thread contract: any thread; the table never changes after creation.
class ZQCommonStringManager {
public:
    static ZQCommonStringManager& shared();

    ZQCommonStringManager() : strings_(deCompressCommonString()) {}

    /// The resource's texts, split at every "||"; empty when the resource is
    /// missing, empty, does not decipher or is no UTF-8 text.
    static std::vector<std::string> deCompressCommonString();
    /// The text at `index`, or "" at or past the end.
    std::string zqCommonTypeString(std::size_t index) const;

private:
    const std::vector<std::string> strings_;
};
