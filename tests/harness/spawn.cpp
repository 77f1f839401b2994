#include "spawn.hpp"

#include <algorithm>
#include <csignal>

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

namespace {

// An argv for exec: the words, then a null pointer.
std::vector<char*> argumentVector(std::vector<std::string>& words)
{
    std::vector<char*> argv(words.size() + 1, nullptr);
    std::transform(words.begin(), words.end(), argv.begin(),
                   [](std::string& word) { return word.data(); });
    return argv;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& settings)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        environment.emplace_back(*entry);
    }
    for (const auto& setting : settings) {
        const auto name = setting.substr(0, setting.find('=') + 1);
        const auto same = std::find_if(environment.begin(), environment.end(), [&](auto& entry) {
            return entry.compare(0, name.size(), name) == 0;
        });
        if (same == environment.end()) {
            environment.push_back(setting);
        } else {
            *same = setting;
        }
    }
    return environment;
}

}  // namespace

// posix_spawn rather than fork: a test may start commands from several
// threads, and after fork the child may take no lock that another thread
// held, such as malloc's. It returns once the command runs, with the
// terminal opened.
pid_t spawnCommand(const std::vector<std::string>& command, int in, int out, int err,
                   const std::vector<std::string>& environment, const char* terminal,
                   bool nonBlockingTerminal)
{
    std::vector<std::string> words = command;
    auto argv = argumentVector(words);
    auto settings = environmentWith(environment);
    auto envp = argumentVector(settings);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (terminal != nullptr) {
        // Opened after setsid, the terminal becomes the session's own.
        posix_spawn_file_actions_addopen(&files, 0, terminal,
                                         O_RDWR | (nonBlockingTerminal ? O_NONBLOCK : 0), 0);
        posix_spawn_file_actions_adddup2(&files, 0, 1);
        posix_spawn_file_actions_adddup2(&files, 0, 2);
        flags |= POSIX_SPAWN_SETSID;
    } else {
        const int streams[] = {in, out, err};
        for (int stream = 0; stream < 3; ++stream) {
            if (streams[stream] < 0) {
                posix_spawn_file_actions_addclose(&files, stream);
            } else {
                posix_spawn_file_actions_adddup2(&files, streams[stream], stream);
            }
        }
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    // A shell without job control starts its background commands with SIGINT
    // and SIGQUIT ignored, and nohup ignores SIGHUP; the program under test
    // would keep them ignored.
    sigfillset(&signals);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, flags);
    pid_t child = -1;
    if (posix_spawnp(&child, argv[0], &files, &attributes, argv.data(), envp.data()) != 0) {
        child = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&files);
    return child;
}
