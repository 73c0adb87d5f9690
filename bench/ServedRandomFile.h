#pragma once
// A file of random bytes served by lighttpd on 127.0.0.1, made once for the
// download benchmarks that compare a client with curl.
#include "support/Lighttpd.h"
#include "support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

struct ServedRandomFile {
    ServedRandomFile(std::string fileName, std::int64_t size, std::uint64_t seed) : name(std::move(fileName)) {
        std::filesystem::create_directories(dir / "root");
        std::mt19937_64 random(seed);
        std::vector<std::uint64_t> words(static_cast<std::size_t>(size) / sizeof(std::uint64_t));
        for (std::uint64_t& word : words) word = random();
        std::ofstream(dir / "root" / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(words.data()), static_cast<std::streamsize>(size));
        server = std::make_unique<test::LighttpdServer>(dir / "root", dir.path());
    }

    std::string url() const { return server->url(name); }

    test::TempDir dir;
    std::string name;
    std::unique_ptr<test::LighttpdServer> server;
};
