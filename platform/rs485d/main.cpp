// tarn-rs485d --socket PATH --plant FILE [--record FILE] [--control FILE]
//
// Serves the simulated plant of FILE on the Unix socket PATH until SIGTERM
// or SIGINT, then removes the socket. Exit status: 0 after a signal, 1 when
// the socket cannot be served, 2 on a bad command line or plant file.

#include <csignal>
#include <iostream>
#include <memory>
#include <string>

#include "plant.h"
#include "rs485_daemon.h"

namespace {

int Usage()
{
    std::cerr << "usage: tarn-rs485d --socket PATH --plant FILE [--record FILE] [--control FILE]" << std::endl;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::string socketPath;
    std::string plantFile;
    std::string recordFile;
    std::string controlFile;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return Usage();
        }
        const std::string value = argv[++i];
        if (option == "--socket") {
            socketPath = value;
        } else if (option == "--plant") {
            plantFile = value;
        } else if (option == "--record") {
            recordFile = value;
        } else if (option == "--control") {
            controlFile = value;
        } else {
            return Usage();
        }
    }
    if (socketPath.empty() || plantFile.empty()) {
        return Usage();
    }

    std::string error;
    auto plant = tarn::rs485d::Plant::Load(plantFile, error);
    if (!plant) {
        std::cerr << "tarn-rs485d: " << error << std::endl;
        return 2;
    }

    // Blocked before any thread starts, so that only sigwait sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    tarn::rs485d::Rs485Daemon daemon(std::move(plant));
    daemon.SetRecordFile(recordFile);
    daemon.SetControlFile(controlFile);
    if (!daemon.Start(socketPath, error)) {
        std::cerr << "tarn-rs485d: " << error << std::endl;
        return 1;
    }
    std::cerr << "tarn-rs485d: serving [" << socketPath << "]" << std::endl;
    int signal = 0;
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    daemon.Stop();
    std::cerr << "tarn-rs485d: stopped by signal " << signal << std::endl;
    return 0;
}
