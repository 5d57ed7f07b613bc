// The printer device: a spool appended to, devices and pipes written as they are, and every
// printer that cannot be reached at once printing nothing without blocking the calendar.
#include "printing/printer_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "temp_dir.h"

namespace varnolik {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::TempDir;
namespace fs = std::filesystem;

// A test that would block is ended by SIGALRM instead of hanging the run.
class Watchdog {
public:
    explicit Watchdog(unsigned seconds) { alarm(seconds); }
    ~Watchdog() { alarm(0); }
};

// Runs `body` in a child process and gives its exit status (or 128 + the signal that ended it).
int inChild(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) {
        alarm(10);
        _exit(body());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

fs::path printerPath(const TempDir& dir) { return dir.path() / PRINTER_DEVICE; }

TEST(PrinterDevice, MissingPrinterBecomesASpoolThatEachPrintoutIsAppendedTo) {
    TempDir dir;
    mode_t oldMask = umask(027);
    bool first = sendToPrinter(dir.data(), "first\r\n\f").printed();
    umask(oldMask);
    ASSERT_TRUE(first);
    EXPECT_TRUE(fs::is_regular_file(printerPath(dir)));
    struct stat info {};
    ASSERT_EQ(stat(printerPath(dir).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u) << "created 0644 under the umask";

    ASSERT_TRUE(sendToPrinter(dir.data(), "second\r\n\f").printed());
    EXPECT_EQ(dir.read(PRINTER_DEVICE), bytesOf("first\r\n\fsecond\r\n\f"));
}

TEST(PrinterDevice, PrintersThatCannotBeOpenedAtOncePrintNothingAndDoNotBlock) {
    struct Case {
        const char* name;
        std::function<void(const TempDir&)> make;
    };
    const Case cases[] = {
        {"a FIFO with no reader",
         [](const TempDir& d) { ASSERT_EQ(mkfifo(printerPath(d).c_str(), 0644), 0); }},
        {"a directory", [](const TempDir& d) { fs::create_directory(printerPath(d)); }},
        {"a link to a printer that is not plugged in",
         [](const TempDir& d) { fs::create_symlink(d.path() / "unplugged" / "lp0", printerPath(d)); }},
        {"a link to a missing file",
         [](const TempDir& d) { fs::create_symlink(d.path() / "lp0", printerPath(d)); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.make(dir);
        auto before = dir.names();
        Watchdog watchdog(5);
        EXPECT_FALSE(sendToPrinter(dir.data(), "note\r\n\f").printed());
        EXPECT_EQ(dir.names(), before) << "nothing may be created, not even where a link points";
    }
}

TEST(PrinterDevice, UnwritablePrinterPrintsNothing) {
    TempDir dir;
    dir.write(PRINTER_DEVICE, "old");
    ASSERT_EQ(chmod(printerPath(dir).c_str(), 0444), 0);
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    // Root writes any file, so the print is made by an unprivileged child.
    int status = inChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 2;
        return sendToPrinter(dir.data(), "new").printed() ? 1 : 0;
    });
    EXPECT_EQ(status, 0) << "1: it printed; 2: could not drop privileges";
    EXPECT_EQ(dir.read(PRINTER_DEVICE), bytesOf("old"));
}

TEST(PrinterDevice, DevicesAreWrittenAsTheyAre) {
    struct Case {
        const char* device;
        bool printed;
    };
    const Case cases[] = {{"/dev/null", true}, {"/dev/full", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        TempDir dir;
        fs::create_symlink(c.device, printerPath(dir));
        Watchdog watchdog(5);
        EXPECT_EQ(sendToPrinter(dir.data(), "note\r\n\f").printed(), c.printed);
        EXPECT_TRUE(fs::is_symlink(printerPath(dir)));
    }
}

TEST(PrinterDevice, NamedPipeWithAReaderGetsEveryByte) {
    TempDir dir;
    ASSERT_EQ(mkfifo(printerPath(dir).c_str(), 0644), 0);
    // Larger than a pipe holds, so the writer has to wait for the reader.
    std::string printout(300000, 'x');
    for (std::size_t i = 0; i < printout.size(); i += 79) printout[i] = '\n';
    std::string received;
    int readEnd = open(printerPath(dir).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    // A second writer held open, so the reader does not see end of file before the print opens.
    int keepOpen = open(printerPath(dir).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(keepOpen, 0);
    fcntl(readEnd, F_SETFL, 0);
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = read(readEnd, buffer, sizeof buffer)) > 0) received.append(buffer, n);
        close(readEnd);
    });
    Watchdog watchdog(10);
    bool printed = sendToPrinter(dir.data(), printout).printed();
    close(keepOpen);
    reader.join();
    EXPECT_TRUE(printed);
    EXPECT_EQ(received.size(), printout.size());
    EXPECT_TRUE(received == printout);
}

TEST(PrinterDevice, ReaderThatGoesAwayEndsThePrintoutNotTheProgram) {
    TempDir dir;
    ASSERT_EQ(mkfifo(printerPath(dir).c_str(), 0644), 0);
    int readEnd = open(printerPath(dir).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    std::thread reader([&] {
        // Let the writer fill the pipe and wait, then leave without reading.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        close(readEnd);
    });
    Watchdog watchdog(10);
    bool printed = sendToPrinter(dir.data(), std::string(1 << 20, 'x')).printed();
    reader.join();
    EXPECT_FALSE(printed);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the pipe's signal is left waiting";
}

TEST(PrinterDevice, PrinterThatStopsTakingBytesIsGivenUp) {
    TempDir dir;
    ASSERT_EQ(mkfifo(printerPath(dir).c_str(), 0644), 0);
    int readEnd = open(printerPath(dir).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    Watchdog watchdog(10);
    auto start = std::chrono::steady_clock::now();
    bool printed = sendToPrinter(dir.data(), std::string(1 << 20, 'x'), waitForPrinterOnly,
                                 std::chrono::milliseconds(200))
                       .printed();
    auto waited = std::chrono::steady_clock::now() - start;
    close(readEnd);
    EXPECT_FALSE(printed);
    EXPECT_GE(waited, std::chrono::milliseconds(200)) << "it must wait for the printer a while first";
}

// What another process sends while a printout is under way is not the printout's own SIGPIPE:
// it reaches the program once the printout is over, as the program's stop handler tells them
// apart (the kernel's SIGPIPE for our own write comes as SI_USER from this process).
volatile std::sig_atomic_t pipeSignalsFromOutside = 0;
void countPipeFromOutside(int, siginfo_t* info, void*) {
    if (!(info->si_code == SI_USER && info->si_pid == ::getpid()))
        pipeSignalsFromOutside = pipeSignalsFromOutside + 1;
}

TEST(PrinterDevice, ASigpipeSentFromOutsideDuringAPrintoutIsNotSwallowed) {
    TempDir dir;
    ASSERT_EQ(mkfifo(printerPath(dir).c_str(), 0644), 0);
    int readEnd = open(printerPath(dir).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(readEnd, 0);
    struct sigaction counting {
    }, before{};
    counting.sa_sigaction = countPipeFromOutside;
    counting.sa_flags = SA_SIGINFO;
    sigemptyset(&counting.sa_mask);
    sigaction(SIGPIPE, &counting, &before);
    pipeSignalsFromOutside = 0;
    pid_t sender = fork();
    if (sender == 0) {
        usleep(50000);  // the printout is stalled by then
        kill(getppid(), SIGPIPE);
        _exit(0);
    }
    Watchdog watchdog(10);
    bool printed = sendToPrinter(dir.data(), std::string(1 << 20, 'x'), waitForPrinterOnly,
                                 std::chrono::milliseconds(300))
                       .printed();
    waitpid(sender, nullptr, 0);
    close(readEnd);
    int seen = pipeSignalsFromOutside;
    sigaction(SIGPIPE, &before, nullptr);
    EXPECT_FALSE(printed);
    EXPECT_EQ(seen, 1);
}

TEST(PrinterDevice, SpoolIsLeftAsItWasWhenThePrintoutDoesNotFit) {
    TempDir dir;
    dir.write(PRINTER_DEVICE, "earlier printout\f");
    // A file size limit stands in for a full disk: the write stops part-way. Its SIGXFSZ, left
    // at its default here, must not end the program.
    int status = inChild([&] {
        signal(SIGXFSZ, SIG_DFL);
        rlimit limit{100, 100};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        PrinterOutcome outcome = sendToPrinter(dir.data(), std::string(4789, 'n'));
        if (outcome.printed()) return 1;
        return outcome.problem == "LPT1: File too large" && outcome.kept == 0 ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1: it said it printed; 2: no file size limit; 3: another reason; "
                         << 128 + SIGXFSZ << ": killed by SIGXFSZ";
    EXPECT_EQ(dir.read(PRINTER_DEVICE), bytesOf("earlier printout\f"));
}

}  // namespace
}  // namespace varnolik

namespace varnolik {
namespace {

// A spool whose appended printout cannot be synced (an fsync refused, as a failing disk or a
// network file system would) is put back as it was, and the printout counts as not printed:
// a close that failed later could no longer take the append back.
TEST(PrinterDevice, SpoolThatCannotBeSyncedIsLeftAsItWas) {
    testing::TempDir dir;
    dir.write(PRINTER_DEVICE, testing::bytesOf("earlier printout\r\n\f"));
    std::string command = std::string("ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" ") +
                          "strace -f -qq -o /dev/null -e trace=fsync -e inject=fsync:error=EIO " +
                          VARNOLIK_PRINT_PROBE + " " + dir.path().string() + " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    ASSERT_EQ(::pclose(pipe), 0) << output;

    EXPECT_EQ(output, "printed=0\nkept=0\nproblem=LPT1: Input/output error\n");
    EXPECT_EQ(dir.read(PRINTER_DEVICE).value(), testing::bytesOf("earlier printout\r\n\f"));
}

}  // namespace
}  // namespace varnolik
