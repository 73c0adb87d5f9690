/*
 * Runs a Python image server as a child process, with one folder for the files it serves and
 * another for its log, so the log is not among the served files. The port comes from its first
 * line and stays 0 if none arrives.
 */
#include "support/ImageServer.h"

#include <fstream>
#include <sstream>

namespace test {

ImageServer::ImageServer(const std::string& address, int port)
    : process_({"/usr/bin/python3", std::string(PLIMO_SOURCE_DIR) + "/tests/support/image_server.py",
                folder_.path().string(), (logFolder_ / "requests.log").string(), address, std::to_string(port)}) {
    if (process_.readUntil("\n")) port_ = std::stoi(process_.output());
}

std::string ImageServer::url(const std::string& path, const std::string& host) const {
    return "http://" + host + ":" + std::to_string(port_) + "/" + path;
}

// The temporary stream closes at the end of the statement, so the file is complete on return.
void ImageServer::release() const { std::ofstream(folder_ / "release").put('1'); }

std::vector<std::string> ImageServer::requests() const {
    std::vector<std::string> lines;
    std::ifstream log(logFolder_ / "requests.log");
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

}  // namespace test
