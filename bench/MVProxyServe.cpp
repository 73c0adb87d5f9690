// Serves one file through the video proxy for bench/mvproxy-compare.sh: a
// network object with its local listener, a proxy on it and a complete
// cache stream over the file. Prints the file's proxy address, then serves
// until its standard input closes.
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/mvproxy/MVProxy.h"
#include "engine/net/NetworkPeers.h"
#include "engine/net/network/Network.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: mv_proxy_serve FILE\n";
        return 2;
    }
    test::FixedApp app;
    communicate::Network network(&app);
    network.SetConfig({0, "", ""});
    network.SetAddressFamilyMode(2);
    if (!network.Start()) {
        std::cerr << "mv_proxy_serve: the network did not start\n";
        return 1;
    }
    MVProxy proxy(network);
    using StreamPtr = engine::StreamAutoPtr<engine::NetStreamObject>;
    const StreamPtr stream = StreamPtr::Adopt(new engine::NetFileStream(argv[1], 0, true));
    if (stream->GetState() != 1) {
        std::cerr << "mv_proxy_serve: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string url;
    if (!proxy.GetProxyUrl("BENCH", "mp4", [stream] { return std::pair{stream, true}; }, url)) {
        std::cerr << "mv_proxy_serve: no proxy address\n";
        return 1;
    }
    std::cout << url << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
