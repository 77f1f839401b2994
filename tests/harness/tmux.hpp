#pragma once

#include <string>
#include <vector>

// A tmux server of the test's own, for what only a real terminal keeps: its
// scrollback.
class Tmux {
public:
    explicit Tmux(const std::string& command);
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;
    ~Tmux();

    void keys(const std::string& keys);

    // Pastes the text, as a person pastes it: tmux writes it to the
    // terminal as fast as the terminal takes it.
    void paste(const std::string& text);

    // The command that has the terminal: the shell, or the job it runs.
    std::string foreground();

    // Everything the terminal holds: its scrollback and its screen.
    std::string history();

    // What the terminal shows now, for a failure's message.
    std::string screen();

    // tmux leaves out the blanks at the end of a line. The wait ends early
    // once the program in the pane waits for input, the same at two looks,
    // and tmux has been asked for its screen in between.
    bool waitFor(std::string text);

private:
    // Runs tmux on this server and returns what it writes.
    std::string run(const std::vector<std::string>& arguments);

    std::string socket;
};
