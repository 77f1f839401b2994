// The built program run as a user runs it from a script: piped input,
// standard output and standard error captured, exit status checked.
#include "cases.hpp"
#include "piped_run.hpp"
#include "proc.hpp"
#include "program.hpp"
#include "spawn.hpp"
#include "texts.hpp"
#include "waiting.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sstream>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// NOLINTNEXTLINE(clang-analyzer-optin.performance.Padding): fields in the table's order
struct Case {
    std::string name;
    std::string input;
    std::string expectedOut;
    std::string expectedErr;
    int expectedStatus = 0;
    std::vector<std::string> arguments = {};
    std::string outputPath = {};  // standard output goes here instead of being captured
    std::string inputPath = {};   // standard input comes from here instead of the input
    bool inputClosed = false;
    std::string windowsErr = {};     // the Windows program's standard error, where it differs
    std::size_t trailingDigits = 0;  // one entry of so many digits ends the input
    long dataLimitKiB = 0;       // how much more data memory it may take after the deposit prompt
    std::string errorPath = {};  // standard error goes here instead of being captured
};

void PrintTo(const Case& run, std::ostream* out)
{
    constexpr std::size_t shown = 80;
    *out << run.name << " with input " << testing::PrintToString(run.input.substr(0, shown))
         << (run.input.size() > shown ? "..." : "");
}

// An entry of the sum screen, and the sum it gives with 0, or its refusal.
Case wholeNumber(const std::string& name, const std::string& entry, const std::string& sum)
{
    return {name, entry + "\n0\n0\n0\n", dialogue(sum, "0.00"), ""};
}

Case refusedWholeNumber(const std::string& name, const std::string& entry)
{
    return {name, entry + "\n3\n4\n100\n25.5\n",
            heading + firstPrompt + firstPrompt + secondPrompt + sumLine("7") + heading +
                balancePrompt + depositPrompt + balanceLine("125.50"),
            wholeNumberNotice};
}

// An entry for the balance, and the balance it shows with a deposit of 0, or its refusal.
Case amount(const std::string& name, const std::string& entry, const std::string& shown)
{
    return {name, "0\n0\n" + entry + "\n0\n", dialogue("0", shown), ""};
}

Case refusedAmount(const std::string& name, const std::string& entry)
{
    return {name, "3\n4\n" + entry + "\n100\n25.5\n",
            heading + firstPrompt + secondPrompt + sumLine("7") + heading + balancePrompt +
                balancePrompt + depositPrompt + balanceLine("125.50"),
            amountNotice};
}

// A balance and a deposit, and the new balance shown.
Case balance(const std::string& name, const std::string& balance, const std::string& deposit,
             const std::string& shown)
{
    return {name, "0\n0\n" + balance + "\n" + deposit + "\n", dialogue("0", shown), ""};
}

// A deposit refused on the balance, and then one that is taken.
Case refusedDeposit(const std::string& name, const std::string& balance,
                    const std::string& deposits, const std::string& shown)
{
    return {name, "0\n0\n" + balance + "\n" + deposits,
            heading + firstPrompt + secondPrompt + sumLine("0") + heading + balancePrompt +
                depositPrompt + depositPrompt + balanceLine(shown),
            depositNotice};
}

// Standard input that cannot be read, with the reason each system gives.
Case unreadableInput(const std::string& name, const std::string& path, const std::string& reason,
                     const std::string& windowsReason)
{
    Case run{name, "", heading + firstPrompt, readErrorMessage + reason + "\n", 1};
    run.windowsErr = readErrorMessage + windowsReason + "\n";
    run.inputPath = path;
    run.inputClosed = path.empty();
    return run;
}

// Reading an amount keeps memory small, however long the entry: once the
// program asks for the deposit, its data memory is limited to 16 MiB more
// than it holds then, so that a program that kept the entry's 38 MiB fails
// to allocate, on every build.
Case hugeDeposit()
{
    Case run{"FortyMegabyteAmount", "3\n4\n100\n",
             heading + firstPrompt + secondPrompt + sumLine("7") + heading + balancePrompt +
                 depositPrompt + depositPrompt,
             amountNotice + inputEndedMessage, 1};
    run.trailingDigits = 40'000'000;
    run.dataLimitKiB = 16L * 1024;
    return run;
}

// A notice that standard error cannot take ends the run at once, with
// status 1: the question is not asked again, nor is anything more read.
Case lostNotice()
{
    Case run{"FullErrorDevice", "abc\n3\n4\n100\n25.5\n", heading + firstPrompt, "", 1};
    run.errorPath = "/dev/full";
    return run;
}

const std::string byteOrderMark = "\xEF\xBB\xBF";

const Case cases[] = {
    {"MainDialogue", "3\n4\n100\n25.5\n", dialogue("7", "125.50"), ""},
    {"NegativeEntries", "-5\n3\n100\n-150\n", dialogue("-2", "-50.00"), ""},
    {"ExactSumAboveTheRange", "2147483647\n1\n0\n0\n", dialogue("2147483648", "0.00"), ""},
    {"ExactSumBelowTheRange", "-2147483648\n-1\n0\n0\n", dialogue("-2147483649", "0.00"), ""},
    {"TwoEntriesOnOneLine", "3 4\n100 25.5\n", dialogue("7", "125.50"), ""},
    {"PointOnePlusPointTwo", "0\n0\n0.1\n0.2\n", dialogue("0", "0.30"), ""},
    {"NegativeBalance", "0\n0\n-20.5\n5\n", dialogue("0", "-15.50"), ""},
    {"NegativeZeroPlusNegativeZero", "0\n0\n-0\n-0\n", dialogue("0", "0.00"), ""},
    {"NoFinalLineBreak", "3\n4\n100\n25.5", dialogue("7", "125.50"), ""},
    {"CrlfLineEnds", "3\r\n4\r\n100\r\n25.5\r\n", dialogue("7", "125.50"), ""},
    {"CrLineEndsAfterARefusal", "x\r3\r4\r100\r25.5\r",
     heading + firstPrompt + firstPrompt + secondPrompt + sumLine("7") + heading + balancePrompt +
         depositPrompt + balanceLine("125.50"),
     wholeNumberNotice},
    {"ArgumentsChangeNothing",
     "3\n4\n100\n25.5\n",
     dialogue("7", "125.50"),
     "",
     0,
     {"--help", "extra"}},

    // A few entries of each kind end to end; what an entry is, the unit
    // tests' table of entries tells in full.
    wholeNumber("WholeNumberWithPlus", "+7", "7"),
    refusedWholeNumber("TextAfterWholeNumber", "12abc"),
    refusedWholeNumber("WholeNumberAboveRange", "2147483648"),
    amount("AmountWithExponent", "1e3", "1000.00"),
    amount("NegativeAmountShownAsZero", "-0.001", "0.00"),
    amount("HalfCentRoundsUp", "2.675", "2.68"),
    refusedAmount("TenTrillion", "10000000000000"),
    refusedAmount("TextAfterAmount", "25.5abc"),
    hugeDeposit(),
    // The new balance is the exact sum of the amounts' cents, on every
    // processor.
    balance("SubCentsThatVanishOnEachAmount", "0.004", "0.004", "0.00"),
    balance("SubCentsTakenOnEachAmount", "4400000000000.0074", "4400000000000.0074",
            "8800000000000.02"),
    balance("SubCentDepositOnTheLargestBalance", "9999999999999.99", "0.0048", "9999999999999.99"),
    balance("SubCentDepositOnTheSmallestBalance", "-9999999999999.99", "-0.0048",
            "-9999999999999.99"),
    balance("LargestBalanceWithADepositBelowIt", "9999999999999.99", "-9999999999999.985", "0.00"),
    refusedDeposit("HalfCentDepositBeyondTheLargestBalance", "9999999999999.99", "0.005\n0\n",
                   "9999999999999.99"),

    // A deposit that would take the balance out of the range, and the rest
    // of its line, are dropped.
    refusedDeposit("DepositBeyondTheLargestBalance", "9000000000000", "2000000000000 -5\n3\n",
                   "9000000000003.00"),
    refusedDeposit("DepositBeyondTheSmallestBalance", "-9000000000000",
                   "-2000000000000\n-999999999999.99\n", "-9999999999999.99"),
    refusedDeposit("DepositJustBeyondTheLargestBalance", "9999999999999.98", "0.02\n0.01\n",
                   "9999999999999.99"),
    refusedDeposit("DepositJustBeyondTheSmallestBalance", "-9999999999999.98", "-0.02\n-0.01\n",
                   "-9999999999999.99"),

    {"ByteOrderMarkAtTheStart", byteOrderMark + "3\n4\n100\n25.5\n", dialogue("7", "125.50"), ""},
    refusedWholeNumber("ByteOrderMarkAfterBlanks", "  " + byteOrderMark + "3"),
    refusedWholeNumber("PartOfAByteOrderMark", "\xEF\xBB"
                                               "3"),
    {"ByteOrderMarkOnTheRetriedLine", "x\n" + byteOrderMark + "3\n3\n4\n100\n25.5\n",
     heading + firstPrompt + firstPrompt + firstPrompt + secondPrompt + sumLine("7") + heading +
         balancePrompt + depositPrompt + balanceLine("125.50"),
     wholeNumberNotice + wholeNumberNotice},
    {"ByteOrderMarkLater", "3\n" + byteOrderMark + "4\n4\n100\n25.5\n",
     heading + firstPrompt + secondPrompt + secondPrompt + sumLine("7") + heading + balancePrompt +
         depositPrompt + balanceLine("125.50"),
     wholeNumberNotice},

    {"EmptyInput", "", heading + firstPrompt, inputEndedMessage, 1},
    {"InputEndsAfterSumScreen", "3\n4\n",
     heading + firstPrompt + secondPrompt + sumLine("7") + heading + balancePrompt,
     inputEndedMessage, 1},
    {"InputEndsAfterRejectedEntry", "3\n4\n100\nlots",
     heading + firstPrompt + secondPrompt + sumLine("7") + heading + balancePrompt + depositPrompt +
         depositPrompt,
     amountNotice + inputEndedMessage, 1},
    {"FullOutputDevice",
     "3\n4\n100\n25.5\n",
     "",
     writeErrorMessage + "No space left on device\n",
     1,
     {},
     "/dev/full"},
    lostNotice(),
    unreadableInput("InputClosed", "", "Bad file descriptor", "Invalid function"),
    unreadableInput("InputIsADirectory", "/", "Is a directory", "Invalid function"),
};

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The text as the program meant it: the Windows program's CRLF line ends
// become LF, and a line that ends in a bare LF there is a fault.
std::string asWritten(const std::string& text)
{
    if (!windowsProgram) {
        return text;
    }
    std::string written;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\n' && (at == 0 || text[at - 1] != '\r')) {
            ADD_FAILURE() << "a bare LF in text-mode output, at " << at;
        }
        if (text.compare(at, 2, "\r\n") != 0) {
            written += text[at];
        }
    }
    return written;
}

// A pipe whose ends the program gets only where it is given them.
bool makePipe(int (&ends)[2])
{
    return pipe(ends) == 0 && fcntl(ends[0], F_SETFD, FD_CLOEXEC) == 0 &&
           fcntl(ends[1], F_SETFD, FD_CLOEXEC) == 0;
}

// Once the program has asked for the deposit, it may take only so much more
// data memory than it holds then.
void limitData(pid_t child, const std::string& outPath, long moreKiB)
{
    while (readFile(outPath).find(depositQuestion) == std::string::npos) {
        if (kill(child, 0) != 0) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    rlimit limit{};
    prlimit(child, RLIMIT_DATA, nullptr, &limit);
    const auto status = processStatus(child);
    limit.rlim_cur = static_cast<rlim_t>((status ? status->dataKiB : 0) + moreKiB) * 1024;
    ASSERT_EQ(prlimit(child, RLIMIT_DATA, &limit, nullptr), 0) << std::strerror(errno);
}

// Writes the input into the program's standard input, then, after the step
// between, so many digits more, and closes it; a program that stops reading
// ends the writing.
void feed(
    int pipe, const std::string& input, std::size_t trailingDigits,
    const std::function<void()>& between = [] {})
{
    const std::string digits(1 << 16, '7');
    bool open = writeAll(pipe, input);
    if (open) {
        between();
    }
    for (std::size_t left = trailingDigits; open && left > 0;) {
        const auto part = std::min(left, digits.size());
        open = writeAll(pipe, part == digits.size() ? digits : digits.substr(0, part));
        left -= part;
    }
    close(pipe);
}

struct Outcome {
    std::string out;
    std::string err;
    int status = -1;
};

// Standard output and error go to files in a folder of the test's own,
// under TMPDIR.
class ProgramRun : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // A program that ends before it has read all its input must not end
        // this test with SIGPIPE; it gets the default action back.
        static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    }

    void SetUp() override
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "planner-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        directory = pattern;
    }

    void TearDown() override { std::filesystem::remove_all(directory); }

    [[nodiscard]] Outcome run(const Case& run) const;

    std::filesystem::path directory;
};

class Dialogue : public ProgramRun, public testing::WithParamInterface<Case> {};

// Starts the program with these as its standard input, output and error
// (-1: closed). SIGPIPE is ignored in this process, and in the program only
// when asked.
pid_t start(const std::vector<std::string>& arguments, int in, int out, int err,
            bool pipeIgnored = false)
{
    std::vector<std::string> command = programCommand;
    if (pipeIgnored) {
        command.insert(command.begin(), {"env", "--ignore-signal=PIPE"});
    }
    command.insert(command.end(), arguments.begin(), arguments.end());
    const pid_t child = spawnCommand(command, in, out, err, {});
    if (child < 0) {
        ADD_FAILURE() << "cannot start " << command.front();
    }
    return child;
}

Outcome ProgramRun::run(const Case& run) const
{
    const std::string outPath =
        run.outputPath.empty() ? (directory / "out").string() : run.outputPath;
    const std::string errPath =
        run.errorPath.empty() ? (directory / "err").string() : run.errorPath;
    int input[2] = {-1, -1};
    if (!run.inputClosed && run.inputPath.empty() && !makePipe(input)) {
        ADD_FAILURE() << "no pipe";
        return {};
    }
    if (!run.inputPath.empty()) {
        input[0] = open(run.inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    }
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = start(run.arguments, input[0], out, err);
    for (const int file : {input[0], out, err}) {
        close(file);
    }
    std::thread writer;
    if (input[1] >= 0) {
        writer = std::thread([&run, &outPath, child, pipe = input[1]] {
            feed(pipe, run.input, run.trailingDigits, [&run, &outPath, child] {
                if (run.dataLimitKiB != 0) {
                    limitData(child, outPath, run.dataLimitKiB);
                }
            });
        });
    }
    Outcome outcome;
    if (child > 0 && waitpid(child, &outcome.status, 0) != child) {
        ADD_FAILURE() << "cannot wait for the program";
    }
    if (writer.joinable()) {
        writer.join();
    }
    outcome.out = run.outputPath.empty() ? asWritten(readFile(outPath)) : "";
    outcome.err = run.errorPath.empty() ? asWritten(readFile(errPath)) : "";
    return outcome;
}

TEST_P(Dialogue, WritesExactly)
{
    const Case& expected = GetParam();
    const Outcome outcome = run(expected);
    EXPECT_EQ(outcome.out, expected.expectedOut) << whereTextsLive;
    EXPECT_EQ(outcome.err, windowsProgram && !expected.windowsErr.empty() ? expected.windowsErr
                                                                          : expected.expectedErr)
        << whereTextsLive;
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.status;
    EXPECT_EQ(WEXITSTATUS(outcome.status), expected.expectedStatus);
}

INSTANTIATE_TEST_SUITE_P(PipedInput, Dialogue, testing::ValuesIn(cases), cases::byName);

// The reader of the output goes away after the deposit prompt, so the last
// lines cannot be written: that is no success. With SIGPIPE at its default
// the program ends by it, as a shell's 141 tells; with SIGPIPE ignored, as
// some callers start it, the write fails and the program says so.
TEST_F(ProgramRun, LastLinesThatCannotBeWrittenAreNoSuccess)
{
    for (const bool pipeIgnored : {false, true}) {
        int input[2];
        int output[2];
        ASSERT_TRUE(makePipe(input));
        ASSERT_TRUE(makePipe(output));
        const std::string errPath = (directory / "err").string();
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t child = start({}, input[0], output[1], err, pipeIgnored);
        for (const int file : {input[0], output[1], err}) {
            close(file);
        }
        ASSERT_GT(child, 0);
        const std::string entries = "3\n4\n100\n";
        ASSERT_TRUE(writeAll(input[1], entries));
        std::string shown;
        char buffer[4096];
        for (ssize_t count = 1;
             count > 0 && shown.find(depositPrompt.substr(2)) == std::string::npos;) {
            count = read(output[0], buffer, sizeof buffer);
            shown.append(buffer, static_cast<std::size_t>(std::max<ssize_t>(count, 0)));
        }
        close(output[0]);
        feed(input[1], "25.5\n", 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);

        ASSERT_NE(shown.find(depositPrompt.substr(2)), std::string::npos) << shown;
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "SIGPIPE ignored: " << pipeIgnored;
        if (pipeIgnored || windowsProgram) {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 1);
            // Wine fails a write to a pipe without a reader with
            // ERROR_PIPE_NOT_CONNECTED, which its C runtime has no errno for.
            EXPECT_EQ(asWritten(readFile(errPath)),
                      writeErrorMessage + (windowsProgram ? "Pipe not connected" : "Broken pipe") +
                          "\n");
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGPIPE);
        }
    }
}

// Until the check holds, looking again every millisecond; false if it
// still does not after 20 seconds.
bool within(const std::function<bool()>& check)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!check()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A scripted run is no terminal's: stopped at its first question and
// continued, in a process group of its own, so that the stop takes effect,
// it has no question to show again, and its output is the dialogue alone.
TEST_F(ProgramRun, StopAndContinueOfAScriptedRunShowNothingAgain)
{
    if (windowsProgram) {
        GTEST_SKIP() << "a POSIX program's stop";
    }
    int input[2];
    ASSERT_TRUE(makePipe(input));
    const std::string outPath = (directory / "out").string();
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = start({}, input[0], out, -1);
    close(input[0]);
    close(out);
    ASSERT_GT(child, 0);
    ASSERT_TRUE(within([&] {
        return readFile(outPath).find(firstPrompt) != std::string::npos &&
               !inputWait(child).empty();
    })) << readFile(outPath);
    ASSERT_EQ(kill(child, SIGTSTP), 0);
    ASSERT_TRUE(within([&] { return stopped(child); })) << "not stopped";
    ASSERT_EQ(kill(child, SIGCONT), 0);
    ASSERT_TRUE(within([&] { return !inputWait(child).empty(); })) << "not continued";
    feed(input[1], "3\n4\n100\n25.5\n", 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(asWritten(readFile(outPath)), dialogue("7", "125.50"));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A script that runs the program and then another command on the same
// standard input. From a file, the next command reads on just past the line
// of the last entry, what the program used, wherever its reads ended; from
// a pipe, which gives nothing back, it reads on from the end of the
// program's last block of 4096 bytes.
struct NextCommand {
    std::string name;
    std::string entries;  // the program's input, up to the end of what it uses
    std::string rest;     // what the next command reads
    bool pipe = false;
};

// Lines enough to take the input past the program's first block.
std::string linesPastABlock()
{
    std::string lines;
    for (int line = 1; lines.size() < 4096 + 100; ++line) {
        lines += "line " + std::to_string(line) + "\n";
    }
    return lines;
}

const NextCommand nextCommands[] = {
    {"ShortFile", "3\n4\n100\n25.5\n", "NEXT LINE\n"},
    {"FileLongerThanABlock", "3\n4\n100\n25.5\n", linesPastABlock()},
    {"WordsAfterTheDeposit", "3\n4\n100\n25.5 dollars\n", "NEXT LINE\n"},
    {"LongLineAfterTheDeposit", "3\n4\n100\n25.5 " + std::string(5000, 'x') + "\n", "NEXT\n"},
    {"AllOnOneLine", "3 4 100 25.5 and more\n", "NEXT LINE\n"},
    {"RefusedEntryFirst", "abc\n3\n4\n100\n25.5\n", "NEXT LINE\n"},
    {"CrLfLines", "3\r\n4\r\n100\r\n25.5\r\n", "NEXT LINE\r\n"},
    {"CrLines", "3\r4\r100\r25.5\r", "NEXT LINE\r"},
    {"Pipe", "3\n4\n100\n25.5\n" + linesPastABlock().substr(0, 4096 - 13), linesPastABlock(), true},
};

// NOLINTNEXTLINE(misc-unused-using-decls): GoogleTest's printer finds it by the cases.
using cases::operator<<;

class NextCommandOnTheInput : public ProgramRun, public testing::WithParamInterface<NextCommand> {};

TEST_P(NextCommandOnTheInput, ReadsOnPastWhatTheProgramUsed)
{
    if (windowsProgram) {
        GTEST_SKIP() << "Wine reads the file for the Windows program";
    }
    const NextCommand& next = GetParam();
    const auto inputPath = directory / "input";
    std::ofstream(inputPath, std::ios::binary) << next.entries << next.rest;
    std::vector<std::string> command{"sh", "-c", "\"$@\" 2>/dev/null; cat", "sh"};
    command.insert(command.end(), programCommand.begin(), programCommand.end());
    int in = open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    // All of it waits in the pipe before the program reads.
    if (next.pipe) {
        int ends[2];
        ASSERT_TRUE(makePipe(ends));
        ASSERT_TRUE(writeAll(ends[1], next.entries + next.rest));
        close(ends[1]);
        close(in);
        in = ends[0];
    }
    const auto outPath = directory / "out";
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t child = spawnCommand(command, in, out, out, {});
    for (const int file : {in, out}) {
        close(file);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
    const std::string shown = readFile(outPath);
    const auto dialogueEnd = shown.find(balanceLine("125.50"));
    ASSERT_NE(dialogueEnd, std::string::npos) << shown;
    EXPECT_EQ(shown.substr(dialogueEnd + balanceLine("125.50").size()), next.rest);
}

INSTANTIATE_TEST_SUITE_P(Scripts, NextCommandOnTheInput, testing::ValuesIn(nextCommands),
                         cases::byName);

// The lines of a text, each without the blanks at its end, and without the
// empty lines at its end; squeezed, each run of empty lines is one, as
// cat -s gives them.
std::vector<std::string> linesOf(const std::string& text, bool squeezed)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    bool afterEmpty = false;
    for (std::string line; std::getline(in, line);) {
        if (!(squeezed && line.empty() && afterEmpty)) {
            lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        }
        afterEmpty = line.empty();
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

// The example of the manual page as man shows it: the entries and whether
// the command squeezes the output, as its command line shows them, and the
// lines below that line, up to the page's own text.
struct ManualExample {
    std::string entries;
    bool squeezed = false;
    std::string lines;
};

ManualExample exampleOf(const std::string& page)
{
    const std::string command = "$ printf '";
    ManualExample example;
    std::istringstream in(page);
    std::string line;
    std::size_t indent = std::string::npos;
    while (indent == std::string::npos && std::getline(in, line)) {
        const auto at = line.find_first_not_of(' ');
        if (at != std::string::npos && line.compare(at, command.size(), command) == 0) {
            indent = at;
        }
    }
    if (indent == std::string::npos) {
        ADD_FAILURE() << "no command " << command << "... in the manual page:\n" << page;
        return example;
    }
    const auto entriesAt = indent + command.size();
    const auto entriesEnd = line.find('\'', entriesAt);
    example.entries = line.substr(entriesAt, entriesEnd - entriesAt);
    for (auto at = example.entries.find("\\n"); at != std::string::npos;
         at = example.entries.find("\\n", at)) {
        example.entries.replace(at, 2, "\n");
        ++at;
    }
    const auto pipeline = entriesEnd == std::string::npos ? "" : line.substr(entriesEnd + 1);
    example.squeezed = pipeline == " | investment-planner | cat -s";
    EXPECT_TRUE(example.squeezed || pipeline == " | investment-planner")
        << "the example's command is neither the program's nor squeezed by cat -s: " << line;
    // The example ends where the page's text or its footer begins, less indented.
    while (std::getline(in, line) && (line.empty() || line.find_first_not_of(' ') >= indent)) {
        example.lines += (line.empty() ? "" : line.substr(indent)) + "\n";
    }
    return example;
}

// The manual page's example is the program's own output for the example's
// command, as man shows both, in a UTF-8 and in the C locale. man shows
// each run of empty lines as one, so an example that showed the program's
// output as it is would differ from it; the empty lines at the end merge
// with the page's own.
TEST_F(ProgramRun, ManualPageExampleIsTheProgramsOwn)
{
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        const auto renderedPath = directory / "rendered";
        const auto messagesPath = directory / "messages";
        const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int out = open(renderedPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int err = open(messagesPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A width of its own, whatever the caller's, wider than the example.
        const pid_t man = spawnCommand(
            {"man", "-l", std::string(PLANNER_SOURCE_DIR) + "/doc/investment-planner.1.in"}, none,
            out, err, {"MANWIDTH=200", std::string("LC_ALL=") + locale});
        for (const int file : {none, out, err}) {
            close(file);
        }
        ASSERT_GT(man, 0) << "cannot start man: scripts/install-deps test installs man-db";
        int status = 0;
        ASSERT_EQ(waitpid(man, &status, 0), man);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "man: wait status " << status << ": " << readFile(messagesPath);
        EXPECT_EQ(readFile(messagesPath), "") << "man's messages on the manual page";

        const ManualExample example = exampleOf(readFile(renderedPath));
        ASSERT_FALSE(example.entries.empty()) << "no entries in the manual page's example";
        const Outcome outcome = run({"", example.entries, "", ""});
        EXPECT_EQ(linesOf(outcome.out, example.squeezed), linesOf(example.lines, false))
            << "the manual page's example, as man shows it: " << whereTextsLive;
    }
}

// An amount as typed with so many decimals beyond the cents: its magnitude
// in units of the last decimal, and its sign.
std::string typedAmount(std::uint64_t units, std::size_t extraDecimals, bool negative)
{
    auto digits = std::to_string(units);
    const auto decimals = 2 + extraDecimals;
    digits.insert(0, decimals + 1 > digits.size() ? decimals + 1 - digits.size() : 0, '0');
    digits.insert(digits.size() - decimals, ".");
    return (negative ? "-" : "") + digits;
}

// Whole cents as the program shows them: a sign, the dollars, two decimals.
std::string shownCents(std::int64_t cents)
{
    return typedAmount(static_cast<std::uint64_t>(cents < 0 ? -cents : cents), 0, cents < 0);
}

// Pairs of amounts from all over the range, with two to six decimals, each
// balance line checked against the sum of the two amounts rounded to cents
// in integer arithmetic. The engine's raw output is the same with every C++
// library, so the pairs are too. The pairs come in draws of their own, which
// run side by side, as each pair is a run of the program.
class DrawnPairs : public ProgramRun, public testing::WithParamInterface<int> {};

TEST_P(DrawnPairs, ShowEveryBalanceExactlyToTheCent)
{
    constexpr std::int64_t largest = 999'999'999'999'999;
    constexpr int pairs = 10;
    // NOLINTNEXTLINE(cert-msc32-c,cert-msc51-cpp): the same pairs on every run
    std::mt19937_64 engine(20261222 + GetParam());
    const auto draw = [&engine](std::int64_t low, std::int64_t high) {
        const auto span = static_cast<std::uint64_t>(high - low) + 1;
        return low + static_cast<std::int64_t>(engine() % span);
    };
    // An amount that rounds to these cents, typed with up to four more
    // decimals: the extra units stay below half a cent from the cents.
    const auto typed = [&engine](std::int64_t cents) {
        const std::size_t extraDecimals = engine() % 5;
        std::uint64_t scale = 1;
        for (std::size_t i = 0; i < extraDecimals; ++i) {
            scale *= 10;
        }
        const auto magnitude = static_cast<std::uint64_t>(cents < 0 ? -cents : cents) * scale;
        const auto half = scale / 2;
        const auto below = magnitude == 0 ? 0 : half;
        const auto units = magnitude - below + engine() % (scale == 1 ? 1 : below + half);
        return typedAmount(units, extraDecimals, cents < 0 || (cents == 0 && engine() % 2 == 0));
    };
    for (int pair = 0; pair < pairs; ++pair) {
        // Amounts of every size, from cents to trillions, and a sum in the range.
        const auto scaled = [&engine]() { return std::int64_t{1} << (engine() % 50); };
        const auto balanceScale = std::min(scaled(), largest);
        const auto balance = draw(-balanceScale, balanceScale);
        const auto depositScale = scaled();
        const auto deposit =
            draw(std::max(-depositScale, -largest - std::min(balance, std::int64_t{0})),
                 std::min(depositScale, largest - std::max(balance, std::int64_t{0})));
        const std::string input = "0\n0\n" + typed(balance) + "\n" + typed(deposit) + "\n";
        const auto expected = dialogue("0", shownCents(balance + deposit));
        const Outcome outcome = run({"", input, expected, ""});
        ASSERT_EQ(outcome.out, expected) << input;
        ASSERT_EQ(outcome.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Draws, DrawnPairs, testing::Range(0, 20));

}  // namespace
