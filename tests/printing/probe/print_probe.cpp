// Prints a short printout to LPT1 in the directory given, then says what came of it, for tests
// that run it under a fault injector.
#include <cstdio>

#include "printing/printer_device.h"

int main(int argc, char** argv) {
    using namespace varnolik;
    if (argc != 2) {
        std::fprintf(stderr, "usage: print_probe DIRECTORY\n");
        return 2;
    }
    PrinterOutcome outcome = sendToPrinter(DataDirectory{argv[1]}, "new printout\r\n\f");
    std::printf("printed=%d\nkept=%zu\nproblem=%s\n", outcome.printed() ? 1 : 0, outcome.kept,
                outcome.problem.c_str());
    return 0;
}
