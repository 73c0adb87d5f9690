// Serves one file through the video proxy for bench/mvproxy-compare.sh: a
// network object with its local listener, a proxy on it and a complete
// cache stream over the file. Prints the file's proxy address, then serves
// until its standard input closes. With --remote URL FOLDER the proxy has
// URL as its test video, cached in FOLDER, and the proxy's own address
// ("http://127.0.0.1:<port>") is printed instead, for bench/mvproxy-remote.sh.
#include "engine/download/stream/NetFileStream.h"
#include "engine/download/stream/StreamAutoPtr.h"
#include "engine/mvproxy/MVProxy.h"
#include "engine/net/NetworkPeers.h"
#include "engine/net/network/Network.h"

#include <iostream>
#include <string>

int main(int argc, char** argv) {
    const bool remote = argc == 4 && std::string(argv[1]) == "--remote";
    if (argc != 2 && !remote) {
        std::cerr << "usage: mv_proxy_serve FILE | mv_proxy_serve --remote URL FOLDER\n";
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
    if (remote) {
        network.SetOnline(1);
        proxy.SetTestPage(argv[2], argv[3]);
        std::cout << "http://" << network.GetLocalServerAddr() << std::endl;
        for (std::string line; std::getline(std::cin, line);) {
        }
        return 0;
    }
    using StreamPtr = engine::StreamAutoPtr<engine::NetStreamObject>;
    const StreamPtr stream = StreamPtr::Adopt(new engine::NetFileStream(argv[1], 0, true));
    if (stream->GetState() != 1) {
        std::cerr << "mv_proxy_serve: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string url;
    if (!proxy.GetProxyUrl(
            "BENCH", "mp4",
            [stream] {
                return std::pair{stream, true};
            },
            url)) {
        std::cerr << "mv_proxy_serve: no proxy address\n";
        return 1;
    }
    std::cout << url << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
    }
    return 0;
}
