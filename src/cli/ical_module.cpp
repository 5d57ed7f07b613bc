// Loading the iCalendar commands' module. It is looked for at one place only, fixed when the
// program was built and taken relative to the program's own file: the install puts it in
// varnolik/modules/ of the library directory (…/bin/varnolik-cli finds
// …/lib/varnolik/modules/varnolik-ical.so), and the build tree keeps the same layout. Nothing
// from the environment or the command line changes where code is loaded from.
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "cli/ical_commands.h"
#include "files/file_io.h"

#ifndef VARNOLIK_VERSION
#define VARNOLIK_VERSION "unknown"
#endif
#ifndef VARNOLIK_MODULE_FROM_PROGRAM
#define VARNOLIK_MODULE_FROM_PROGRAM "../lib/varnolik/modules"
#endif

namespace varnolik::cli {

namespace {

std::filesystem::path programFile() {
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= path.size())
        throw std::runtime_error(std::string("cannot find the program's own file: ") + errorText(errno));
    path.resize(static_cast<std::size_t>(length));
    return path;
}

const IcalCommands& load() {
    std::filesystem::path module =
        (programFile().parent_path() / VARNOLIK_MODULE_FROM_PROGRAM / ICAL_COMMANDS_MODULE)
            .lexically_normal();
    // Kept loaded until the program ends: the commands' objects live in it.
    void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        throw std::runtime_error("cannot load the iCalendar module " + module.string() + ": " +
                                 (why != nullptr ? why : "unknown error"));
    }
    using Entry = const IcalCommands* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, ICAL_COMMANDS_ENTRY));
    const IcalCommands* commands = entry != nullptr ? entry() : nullptr;
    if (commands == nullptr || commands->version == nullptr)
        throw std::runtime_error("the iCalendar module " + module.string() + " is not one of varnolik-cli's");
    if (std::strcmp(commands->version, VARNOLIK_VERSION) != 0)
        throw std::runtime_error("the iCalendar module " + module.string() + " is of version " +
                                 commands->version + ", this program of " + VARNOLIK_VERSION +
                                 "; install them again together");
    return *commands;
}

}  // namespace

const IcalCommands& icalCommands() {
    static const IcalCommands& commands = load();
    return commands;
}

}  // namespace varnolik::cli
