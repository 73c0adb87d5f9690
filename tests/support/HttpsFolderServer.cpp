/*
 * Runs a Python HTTPS server as a child process and steers it through files in a folder both sides
 * know. The constructor learns the port from the server's first line; after that put(), reply()
 * and go() write files for it, and requests() reads the log it keeps.
 */
#include "support/HttpsFolderServer.h"

#include "support/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace test {

const TempDir& loopbackCertificateFolder() {
    static const TempDir folder;
    // A static initialiser runs once even with several threads, so openssl is called once.
    // `folder` must stay declared before it, as the key and certificate go there.
    static const bool made = [] {
        return runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                           "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                           (folder / "key.pem").string(), "-out", (folder / "cert.pem").string()})
                   .exitCode == 0;
    }();
    // Outside the initialiser, so each test that needs the certificate fails, not just the first.
    EXPECT_TRUE(made) << "openssl made no certificate";
    return folder;
}

HttpsFolderServer::HttpsFolderServer()
    : process_({"/usr/bin/python3", std::string(PLIMO_SOURCE_DIR) + "/tests/support/https_folder_server.py",
                folder_.path().string(), (loopbackCertificateFolder() / "cert.pem").string(),
                (loopbackCertificateFolder() / "key.pem").string()}) {
    // Without a line the port stays 0.
    if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
}

std::string HttpsFolderServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpsFolderServer::put(const std::string& name, const std::string& bytes) const {
    // Renamed into place, so the server never reads half a file.
    const auto partial = folder_ / (name + ".partial");
    {
        // The inner block closes the file before the rename.
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << bytes;
        ASSERT_TRUE(out.flush()) << partial;
    }
    std::error_code error;
    std::filesystem::rename(partial, folder_ / name, error);
    ASSERT_FALSE(error) << name << ": " << error.message();
}

void HttpsFolderServer::reply(const std::string& body, int status) const {
    put("reply", body);
    put("status", std::to_string(status));
}

void HttpsFolderServer::go() const { put("go", ""); }

std::vector<std::string> HttpsFolderServer::requests() const {
    std::vector<std::string> lines;
    std::ifstream log(folder_ / "requests.log");
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

}  // namespace test
