#pragma once

#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <string>
#include <vector>

namespace test {

/// A self-signed certificate for 127.0.0.1 ("cert.pem", "key.pem"), made
/// once per test program. A client trusts it through PLIMO_CA_FILE.
const TempDir& loopbackCertificateFolder();

/// https_folder_server.py over a folder of its own, on 127.0.0.1 with the
/// loopback certificate. It logs every request's path and query, answers
/// /check with what `reply` put, /files/NAME with a file of the folder, and
/// /halves/NAME with a file whose second half waits for `go`.
class HttpsFolderServer {
public:
    HttpsFolderServer();

    std::string url(const std::string& path) const;
    /// A file of the folder, replaced in one step.
    void put(const std::string& name, const std::string& bytes) const;
    /// What /check answers from now on.
    void reply(const std::string& body, int status = 200) const;
    /// Lets the second halves go.
    void go() const;
    /// The paths asked so far, in order.
    std::vector<std::string> requests() const;

private:
    TempDir folder_;
    ChildProcess process_;
    int port_ = 0;
};

}  // namespace test
