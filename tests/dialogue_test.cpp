// The built program run as a user runs it from a script: piped input,
// standard output and standard error captured, exit status checked.
#include "program.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string header = "_____________________________________________\n"
                           "Welcome to your friendly Investment Planner.\n"
                           "_____________________________________________\n\n\n";
const std::string firstPrompt = "Please enter the first number to add: ";
const std::string secondPrompt = "Please enter the second number to add: ";
const std::string balancePrompt = "Please enter your current bank balance: ";
const std::string depositPrompt = "\n\nPlease enter your deposit amount: ";
const std::string wholeNumberMessage =
    "Please enter a whole number from -2147483648 to 2147483647.\n";
const std::string amountMessage = "Please enter an amount, such as 125.50.\n";
const std::string tooLargeMessage =
    "This deposit would take the balance beyond what can be shown.\n";
const std::string inputEndedMessage =
    "investment-planner: the input ended before all four entries were read\n";
const std::string readErrorMessage = "investment-planner: could not read standard input: ";

std::string sumLine(const std::string& sum)
{
    return "\n\nYour Sum turns out to be: " + sum + "\n";
}

std::string balanceLine(const std::string& balance)
{
    return "\n\nYour new balance is now: $" + balance + "\n\n\n";
}

std::string dialogue(const std::string& sum, const std::string& balance)
{
    return header + firstPrompt + secondPrompt + sumLine(sum) + header + balancePrompt +
           depositPrompt + balanceLine(balance);
}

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
    long maxMemoryKiB = 0;           // the program's peak resident memory, when checked
};

void PrintTo(const Case& run, std::ostream* out)
{
    constexpr std::size_t shown = 80;
    *out << run.name << " with input " << testing::PrintToString(run.input.substr(0, shown))
         << (run.input.size() > shown ? "..." : "");
}

Case rejectedFirstNumber(const std::string& name, const std::string& entry)
{
    return {name, entry + "\n3\n4\n100\n25.5\n",
            header + firstPrompt + firstPrompt + secondPrompt + sumLine("7") + header +
                balancePrompt + depositPrompt + balanceLine("125.50"),
            wholeNumberMessage};
}

Case rejectedDeposit(const std::string& name, const std::string& entry)
{
    return {name, "3\n4\n100\n" + entry + "\n25.5\n",
            header + firstPrompt + secondPrompt + sumLine("7") + header + balancePrompt +
                depositPrompt + depositPrompt + balanceLine("125.50"),
            amountMessage};
}

Case tooLargeDeposit(const std::string& name, const std::string& sign)
{
    const std::string opposite = sign == "-" ? "" : "-";
    return {name, "0\n0\n" + sign + "1e308\n" + sign + "1e308\n" + opposite + "1e308\n",
            header + firstPrompt + secondPrompt + sumLine("0") + header + balancePrompt +
                depositPrompt + depositPrompt + balanceLine("0.00"),
            tooLargeMessage};
}

// Standard input that cannot be read, with the reason each system gives.
Case unreadableInput(const std::string& name, const std::string& path, const std::string& reason,
                     const std::string& windowsReason)
{
    Case run{name, "", header + firstPrompt, readErrorMessage + reason + "\n", 1};
    run.windowsErr = readErrorMessage + windowsReason + "\n";
    run.inputPath = path;
    run.inputClosed = path.empty();
    return run;
}

// Reading an amount keeps memory small, however long the entry. The limit is
// well under the entry's size: the child's peak also counts the pages of this
// test process, which it starts out from, and those are larger under the
// sanitizers.
Case hugeDeposit()
{
    Case run{"HundredMegabyteAmount", "3\n4\n100\n",
             header + firstPrompt + secondPrompt + sumLine("7") + header + balancePrompt +
                 depositPrompt + depositPrompt,
             amountMessage + inputEndedMessage, 1};
    run.trailingDigits = 100'000'000;
    run.maxMemoryKiB = 64L * 1024;
    return run;
}

const Case cases[] = {
    {"MainDialogue", "3\n4\n100\n25.5\n", dialogue("7", "125.50"), ""},
    {"NegativeEntries", "-5\n3\n100\n-150\n", dialogue("-2", "-50.00"), ""},
    {"ExactSumAboveTheRange", "2147483647\n1\n0\n0\n", dialogue("2147483648", "0.00"), ""},
    {"ExactSumBelowTheRange", "-2147483648\n-1\n0\n0\n", dialogue("-2147483649", "0.00"), ""},
    {"TwoEntriesOnOneLine", "3 4\n100 25.5\n", dialogue("7", "125.50"), ""},
    {"PointOnePlusPointTwo", "0\n0\n0.1\n0.2\n", dialogue("0", "0.30"), ""},
    {"NegativeBalance", "0\n0\n-20.5\n5\n", dialogue("0", "-15.50"), ""},
    {"MillionWithoutExponent", "0\n0\n1000000\n0\n", dialogue("0", "1000000.00"), ""},
    {"AmountWithExponent", "0\n0\n1e3\n0\n", dialogue("0", "1000.00"), ""},
    {"NoFinalLineBreak", "3\n4\n100\n25.5", dialogue("7", "125.50"), ""},
    {"CrlfLineEnds", "3\r\n4\r\n100\r\n25.5\r\n", dialogue("7", "125.50"), ""},
    {"ArgumentsChangeNothing",
     "3\n4\n100\n25.5\n",
     dialogue("7", "125.50"),
     "",
     0,
     {"--help", "extra"}},
    rejectedFirstNumber("TextAfterWholeNumber", "12abc"),
    rejectedFirstNumber("FractionForWholeNumber", "3.5"),
    rejectedFirstNumber("GroupedWholeNumber", "1,000"),
    rejectedFirstNumber("ExponentForWholeNumber", "1e3"),
    rejectedFirstNumber("WholeNumberAboveRange", "2147483648"),
    rejectedFirstNumber("WholeNumberBelowRange", "-2147483649"),
    rejectedFirstNumber("WordForWholeNumber", "seven 7"),
    rejectedDeposit("TextAfterAmount", "25.5abc"),
    rejectedDeposit("DollarSignBeforeAmount", "$100"),
    rejectedDeposit("AmountOutOfRange", "1e999"),
    rejectedDeposit("WordForAmount", "plenty"),
    rejectedDeposit("AmountLongerThanAnyNumber", "1" + std::string(300, '0')),
    hugeDeposit(),
    tooLargeDeposit("BalanceBeyondTheLargestAmount", ""),
    tooLargeDeposit("BalanceBeyondTheSmallestAmount", "-"),
    {"ByteOrderMarkAtTheStart",
     "\xEF\xBB\xBF"
     "3\n4\n100\n25.5\n",
     dialogue("7", "125.50"), ""},
    rejectedFirstNumber("ByteOrderMarkAfterBlanks", "  \xEF\xBB\xBF"
                                                    "3"),
    rejectedFirstNumber("PartOfAByteOrderMark", "\xEF\xBB"
                                                "3"),
    {"EmptyInput", "", header + firstPrompt, inputEndedMessage, 1},
    {"InputEndsAfterSumScreen", "3\n4\n",
     header + firstPrompt + secondPrompt + sumLine("7") + header + balancePrompt, inputEndedMessage,
     1},
    {"InputEndsAfterRejectedEntry", "3\n4\n100\nlots",
     header + firstPrompt + secondPrompt + sumLine("7") + header + balancePrompt + depositPrompt +
         depositPrompt,
     amountMessage + inputEndedMessage, 1},
    {"FullOutputDevice",
     "3\n4\n100\n25.5\n",
     "",
     "investment-planner: could not write to standard output\n",
     1,
     {},
     "/dev/full"},
    unreadableInput("InputClosed", "", "Bad file descriptor", "Invalid argument"),
    unreadableInput("InputIsADirectory", "/", "Is a directory", "Invalid argument"),
};

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The text as the program meant it: the Windows program's CRLF line ends
// become LF, and a line that ends in a bare LF there is a fault.
std::string asWritten(const std::string& text)
{
    if (!crlfLineEnds) {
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

class Dialogue : public testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/planner-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }

    void TearDown() override
    {
        for (const char* name : {"/in", "/out", "/err"}) {
            unlink((directory + name).c_str());
        }
        rmdir(directory.c_str());
    }

    std::string directory;
};

TEST_P(Dialogue, WritesExactlyTheDialogue)
{
    const Case& run = GetParam();
    const std::string inPath = run.inputPath.empty() ? directory + "/in" : run.inputPath;
    const std::string outPath = run.outputPath.empty() ? directory + "/out" : run.outputPath;
    const std::string errPath = directory + "/err";
    if (run.inputPath.empty()) {
        std::ofstream file(inPath, std::ios::binary);
        file << run.input;
        const std::string digits(1 << 20, '7');
        for (std::size_t left = run.trailingDigits; left > 0;) {
            const auto part = std::min(left, digits.size());
            file.write(digits.data(), static_cast<std::streamsize>(part));
            left -= part;
        }
    }

    std::vector<std::string> command = programCommand;
    command.insert(command.end(), run.arguments.begin(), run.arguments.end());
    auto argv = argumentVector(command);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (run.inputClosed) {
        posix_spawn_file_actions_addclose(&files, 0);
    } else {
        posix_spawn_file_actions_addopen(&files, 0, inPath.c_str(), O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&files, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&files, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t child = 0;
    const int spawned = posix_spawnp(&child, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ASSERT_EQ(spawned, 0) << "cannot start " << argv[0];
    int status = 0;
    rusage usage{};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);

    if (run.outputPath.empty()) {
        EXPECT_EQ(asWritten(readFile(outPath)), run.expectedOut);
    }
    EXPECT_EQ(asWritten(readFile(errPath)),
              crlfLineEnds && !run.windowsErr.empty() ? run.windowsErr : run.expectedErr);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), run.expectedStatus);
    if (run.maxMemoryKiB != 0) {
        EXPECT_LE(usage.ru_maxrss, run.maxMemoryKiB) << "KiB at the peak";
    }
}

INSTANTIATE_TEST_SUITE_P(PipedInput, Dialogue, testing::ValuesIn(cases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
