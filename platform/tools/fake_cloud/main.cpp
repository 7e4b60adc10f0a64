// fake_cloud --port 0 --record DIR [--rules FILE] [--settings FILE]
// Answers the logger's cloud requests on 127.0.0.1, prints the port it
// listens on and runs until SIGTERM or SIGINT.

#include "fake_cloud/fake_cloud.h"

#include <Poco/NumberParser.h>

#include <csignal>
#include <cstring>
#include <iostream>
#include <string>

namespace {

int Usage()
{
    std::cerr << "usage: fake_cloud --port PORT --record DIR [--rules FILE] [--settings FILE]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    tarn::FakeCloud::Options options;
    bool havePort = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage();
        const std::string value = argv[++i];
        if (option == "--port") {
            havePort = Poco::NumberParser::tryParse(value, options.port) && options.port >= 0 && options.port <= 65535;
            if (!havePort)
                return Usage();
        } else if (option == "--record") {
            options.recordDir = value;
        } else if (option == "--rules") {
            options.rulesFile = value;
        } else if (option == "--settings") {
            options.settingsFile = value;
        } else {
            return Usage();
        }
    }
    if (!havePort || options.recordDir.empty())
        return Usage();

    // Blocked before any thread starts, so that only sigwait takes them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    tarn::FakeCloud cloud(options);
    std::string error;
    if (!cloud.Start(&error)) {
        std::cerr << "fake_cloud: " << error << "\n";
        return 1;
    }
    std::cout << cloud.GetPort() << std::endl;

    int received = 0;
    sigwait(&signals, &received);
    cloud.Stop();
    return 0;
}
