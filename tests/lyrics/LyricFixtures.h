#pragma once

#include "support/TempDir.h"

#include <cstdint>
#include <string>
#include <vector>

/// Containers, Base64 answers and sample text written by the outside
/// producer (make_lyric_fixtures.py) with the parser's own scramble key and
/// inflate cap, once per test program.
class LyricFixtures {
public:
    static const LyricFixtures& shared();

    std::vector<std::uint8_t> bytes(const std::string& name) const;
    std::string text(const std::string& name) const;

private:
    LyricFixtures();
    test::TempDir folder_;
};
