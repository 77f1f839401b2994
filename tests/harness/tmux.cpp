/*
 * Each operation is one short-lived tmux client started by run(), which names the same socket
 * every time, so all of them reach the one server that the constructor starts and the destructor
 * kills. Answers come back as the client's standard output, and waitFor() polls the pane's history
 * through it.
 */
#include "tmux.hpp"

#include "program.hpp"
#include "spawn.hpp"
#include "steps.hpp"
#include "waiting.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

Tmux::Tmux(const std::string& command)
    : socket((std::filesystem::temp_directory_path() / ("planner-tmux-" + std::to_string(getpid())))
                 .string())
{
    run({"new-session", "-d", "-x", "80", "-y", "24", command});
}

Tmux::~Tmux()
{
    run({"kill-server"});
    std::filesystem::remove(socket);
}

void Tmux::keys(const std::string& keys)
{
    run({"send-keys", "-l", keys});
}

void Tmux::paste(const std::string& text)
{
    const TemporaryFile file;
    std::ofstream(file.path, std::ios::binary) << text;
    run({"load-buffer", file.path});
    run({"paste-buffer"});
}

std::string Tmux::foreground()
{
    auto name = run({"display-message", "-p", "#{pane_current_command}"});
    // With nothing but newlines, or nothing at all, npos + 1 wraps to 0 and the name becomes
    // empty.
    name.erase(name.find_last_not_of('\n') + 1);
    return name;
}

std::string Tmux::history()
{
    return run({"capture-pane", "-p", "-S", "-"});
}

std::string Tmux::screen()
{
    return run({"capture-pane", "-p"});
}

bool Tmux::waitFor(std::string text)
{
    text.erase(text.find_last_not_of(' ') + 1);
    std::istringstream pane(run({"display-message", "-p", "#{pane_pid} #{pane_tty}"}));
    pid_t session = 0;
    std::string terminal;
    pane >> session >> terminal;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::optional<std::string> quiet;
    while (history().find(text) == std::string::npos) {
        // This comes before the look at the session, as it may wake a reader that would otherwise
        // seem idle.
        const auto typed = typedInputWaits(terminal);
        auto now = windowsProgram || !typed || *typed ? std::nullopt
                                                      : sessionAwaitingInput(session, terminal, {});
        // Equal answers mean nothing ran between the two looks, so the history read between them
        // already held all the output. A busy look resets quiet to empty, and the count starts
        // over.
        if (std::chrono::steady_clock::now() > deadline || (now && now == quiet)) {
            return false;
        }
        quiet = std::move(now);
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string Tmux::run(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words{"tmux", "-S", socket};
    words.insert(words.end(), arguments.begin(), arguments.end());
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t child = spawnCommand(words, STDIN_FILENO, output[1], STDERR_FILENO, {});
    // While this process held the write end, the read below would never meet the end of the
    // output.
    close(output[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t count = 0; child > 0 && (count = read(output[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(output[0]);
    if (child > 0) {
        waitpid(child, nullptr, 0);
    }
    return text;
}
