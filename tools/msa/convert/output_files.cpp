#include "output_files.h"

#include "paths.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace msa {

// ---- the check ----

// The path with its folder made absolute and free of links, "" when the
// folder does not exist.
static std::string canonical(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!realpath(folderOf(path).c_str(), resolved))
        return "";
    return std::string(resolved) + "/" + baseName(path);
}

bool outputAllowed(const std::string& path, const std::vector<std::string>& inputs, bool force,
                   std::string* error)
{
    struct stat out;
    bool exists = stat(path.c_str(), &out) == 0;
    std::string outPath = canonical(path);
    for (const std::string& input : inputs) {
        struct stat in;
        bool sameFile = exists && stat(input.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
        if (sameFile || path == input || (!outPath.empty() && outPath == canonical(input))) {
            *error = path + ": would be written over the input " + input;
            return false;
        }
    }
    if (exists && S_ISDIR(out.st_mode)) {
        *error = path + ": is a folder";
        return false;
    }
    // A device or a FIFO would be replaced by a file, not written to.
    if (exists && !S_ISREG(out.st_mode)) {
        *error = path + ": is not a regular file";
        return false;
    }
    struct stat link;
    if (!force && (exists || lstat(path.c_str(), &link) == 0)) {
        *error = path + ": exists (--force replaces it)";
        return false;
    }
    return true;
}

bool outputsAllowed(const std::vector<OutputFile>& files, const std::vector<std::string>& inputs, bool force,
                    std::string* error)
{
    for (const OutputFile& file : files)
        if (!outputAllowed(file.path, inputs, force, error))
            return false;
    return true;
}

// ---- signals ----
//
// The handler may run on any thread (the GL driver's, a writer's), at any
// moment. It removes the temporaries and ends the process itself only when
// the main thread is not changing the list of temporaries or committing;
// otherwise it leaves the signal pending, and the main thread, once out of
// that step (a commit undone), ends the process with it.

namespace {

enum GuardState { GUARD_IDLE, GUARD_BUSY, GUARD_DYING };
static_assert(ATOMIC_INT_LOCK_FREE == 2, "the signal handler needs lock-free atomics");

std::atomic<int> guardState{GUARD_IDLE};
std::atomic<int> pendingSignal{0};

// Changed only while busy, so the handler reads it whole.
char** liveTemporaries = nullptr;
size_t liveCount = 0;

const int CAUGHT[] = {SIGINT, SIGTERM, SIGHUP};
const size_t CAUGHT_COUNT = sizeof CAUGHT / sizeof CAUGHT[0];

struct SignalGuard {
    struct sigaction saved[CAUGHT_COUNT];
    bool installed[CAUGHT_COUNT];
    struct sigaction savedFileLimit;
};

} // namespace

// Async-signal-safe only: unlink, sigaction, sigprocmask, raise.
[[noreturn]] static void dieOf(int signal)
{
    for (size_t i = 0; i < liveCount; i++)
        unlink(liveTemporaries[i]);
    struct sigaction usual = {};
    usual.sa_handler = SIG_DFL;
    sigaction(signal, &usual, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

// Whoever moves the state from idle to dying ends the process; a thread
// that finds it dying waits for that.
[[noreturn]] static void waitForTheEnd()
{
    for (;;)
        pause();
}

static void onSignal(int signal)
{
    // Pending first: the main thread looks at it after leaving a busy step.
    pendingSignal.store(signal);
    int idle = GUARD_IDLE;
    if (guardState.compare_exchange_strong(idle, GUARD_DYING))
        dieOf(signal);
}

static void enterBusy()
{
    int idle = GUARD_IDLE;
    if (!guardState.compare_exchange_strong(idle, GUARD_BUSY))
        waitForTheEnd();
}

static void leaveBusy()
{
    guardState.store(GUARD_IDLE);
    int signal = pendingSignal.load();
    if (!signal)
        return;
    int idle = GUARD_IDLE;
    if (guardState.compare_exchange_strong(idle, GUARD_DYING))
        dieOf(signal);
    waitForTheEnd();
}

static void startGuard(SignalGuard* guard, size_t files)
{
    liveTemporaries = new char*[files];
    liveCount = 0;
    pendingSignal.store(0);
    // Past a file-size limit, write then fails with EFBIG like any other
    // write error, instead of the process dying with a part file.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &guard->savedFileLimit);
    struct sigaction caught = {};
    caught.sa_handler = onSignal;
    // A signal left pending returns from the handler; what it interrupted
    // goes on.
    caught.sa_flags = SA_RESTART;
    sigemptyset(&caught.sa_mask);
    for (int signal : CAUGHT)
        sigaddset(&caught.sa_mask, signal);
    for (size_t i = 0; i < CAUGHT_COUNT; i++) {
        sigaction(CAUGHT[i], nullptr, &guard->saved[i]);
        // A signal ignored by whoever started us (nohup, a background job)
        // stays ignored.
        guard->installed[i] = guard->saved[i].sa_handler != SIG_IGN;
        if (guard->installed[i])
            sigaction(CAUGHT[i], &caught, nullptr);
    }
}

static void endGuard(SignalGuard* guard)
{
    enterBusy();
    for (size_t i = 0; i < CAUGHT_COUNT; i++)
        if (guard->installed[i])
            sigaction(CAUGHT[i], &guard->saved[i], nullptr);
    sigaction(SIGXFSZ, &guard->savedFileLimit, nullptr);
    delete[] liveTemporaries;
    liveTemporaries = nullptr;
    liveCount = 0;
    leaveBusy();
}

// ---- the writing step: each file's bytes into a temporary beside it ----

// A new empty file beside path, named ".NAME.XXXXXX".
static bool makeTemporaryBeside(const std::string& path, std::string* temporary, std::string* error)
{
    std::string pattern = folderOf(path) + "/." + baseName(path) + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; an output gets the usual mode.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    close(fd);
    *temporary = name.data();
    return true;
}

// A temporary the handler removes if a signal comes.
static bool makeLiveTemporary(const std::string& path, std::string* temporary, std::string* error)
{
    enterBusy();
    bool made = makeTemporaryBeside(path, temporary, error);
    if (made)
        liveTemporaries[liveCount++] = strdup(temporary->c_str());
    leaveBusy();
    return made;
}

static bool writeSpan(int fd, ByteSpan span)
{
    size_t done = 0;
    while (done < span.size) {
        ssize_t wrote = write(fd, span.data + done, span.size - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

namespace {

// Disk space taken ahead of a streamed file's writes, so that they need not
// each find room (a third of the time of writing a large file on ext4).
const off_t RESERVE_STEP = off_t{16} << 20;

// A streamed file's descriptor, how far it is written and reserved, and the
// error of its first failed write, kept before the writer's own work can
// change errno.
struct FileTarget {
    int fd;
    off_t written;
    off_t reserved;
    int error;
};

// Space for the bytes up to end, without changing the file's size. Only an
// aid: a file system that cannot reserve is written all the same.
void reserveTo(FileTarget* file, off_t end)
{
    while (file->reserved >= 0 && file->reserved < end) {
        off_t step = std::max(RESERVE_STEP, end - file->reserved);
        if (fallocate(file->fd, FALLOC_FL_KEEP_SIZE, file->reserved, step) != 0)
            file->reserved = -1;
        else
            file->reserved += step;
    }
}

bool putToFile(void* target, const uint8_t* data, size_t size)
{
    FileTarget* file = static_cast<FileTarget*>(target);
    reserveTo(file, file->written + static_cast<off_t>(size));
    if (writeSpan(file->fd, {data, size})) {
        file->written += static_cast<off_t>(size);
        return true;
    }
    file->error = errno ? errno : EIO;
    return false;
}

// What was reserved past the end goes back; the file's bytes are whole
// whether or not it does.
void giveBackReserve(FileTarget* file)
{
    if (file->reserved > file->written && ftruncate(file->fd, file->written) != 0)
        file->reserved = -1;
}

} // namespace

static bool writeAll(const std::string& temporary, const OutputFile& file, std::string* error)
{
    // The temporary file is new and empty. No O_TRUNC: ext4 takes a
    // truncation to nothing for a file being replaced and, at close, starts
    // writing all of it out to disk, which costs a large output many
    // milliseconds.
    FileTarget target = {open(temporary.c_str(), O_WRONLY | O_CLOEXEC), 0, 0, 0};
    bool ok = target.fd >= 0;
    if (!ok)
        target.error = errno;
    ByteSink sink = {putToFile, &target};
    for (size_t i = 0; ok && i < file.spans.size(); i++)
        ok = putToFile(&target, file.spans[i].data, file.spans[i].size);
    if (ok && file.stream)
        ok = file.stream(file.source, &sink);
    int saved = target.error;
    if (ok)
        giveBackReserve(&target);
    if (target.fd >= 0 && close(target.fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok)
        *error = file.path + ": cannot be written: " + std::strerror(saved ? saved : EIO);
    return ok;
}

// ---- the commit step: temporaries renamed into place, all or none ----

namespace {

struct Replacement {
    std::string path;
    std::string temporary; // "" once renamed into place
    std::string aside;     // the file path named before, under a temporary name; "" when none
    bool placed;
};

} // namespace

// What path names now (a file, a link) is kept under a temporary name
// beside it.
static bool moveAside(Replacement* file, std::string* error)
{
    struct stat status;
    if (lstat(file->path.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return true;
        *error = file->path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    std::string aside;
    if (!makeTemporaryBeside(file->path, &aside, error))
        return false;
    if (rename(file->path.c_str(), aside.c_str()) != 0) {
        *error = file->path + ": cannot be written: " + std::strerror(errno);
        unlink(aside.c_str());
        return false;
    }
    file->aside = aside;
    return true;
}

static bool placeOne(Replacement* file, std::string* error)
{
    if (!moveAside(file, error))
        return false;
    if (rename(file->temporary.c_str(), file->path.c_str()) != 0) {
        *error = file->path + ": cannot be written: " + std::strerror(errno);
        return false;
    }
    file->temporary.clear();
    file->placed = true;
    return true;
}

// The old file back under its name (or the new one gone, when there was
// none). Should that fail, the old file stays where it is kept, and the
// error says where.
static void putBack(Replacement* file, std::string* error)
{
    if (!file->aside.empty()) {
        if (rename(file->aside.c_str(), file->path.c_str()) != 0) {
            *error += "; the old " + file->path + " is kept as " + file->aside;
            return;
        }
        file->aside.clear();
    } else if (file->placed) {
        unlink(file->path.c_str());
    }
    file->placed = false;
}

// Called busy, so that a signal waits until this is done or undone.
static bool moveIntoPlace(std::vector<Replacement>* files, std::string* error)
{
    size_t tried = 0;
    bool ok = true;
    while (ok && tried < files->size())
        ok = placeOne(&(*files)[tried++], error);
    // A signal meanwhile: the command ends as if it had come before.
    if (ok && pendingSignal.load())
        ok = false;
    for (size_t i = tried; !ok && i-- > 0;)
        putBack(&(*files)[i], error);
    for (Replacement& file : *files)
        if (ok && !file.aside.empty())
            unlink(file.aside.c_str());
    return ok;
}

// Called busy: what is left of the temporaries goes, and the handler
// forgets them all (the others are in place under their own names).
static void removeTemporaries(const std::vector<Replacement>& files)
{
    for (const Replacement& file : files)
        if (!file.temporary.empty())
            unlink(file.temporary.c_str());
    for (size_t i = 0; i < liveCount; i++)
        std::free(liveTemporaries[i]);
    liveCount = 0;
}

static bool writeTemporaries(const std::vector<OutputFile>& files, std::vector<Replacement>* replacements,
                             std::string* error)
{
    for (const OutputFile& file : files) {
        std::string temporary;
        if (!makeLiveTemporary(file.path, &temporary, error))
            return false;
        replacements->push_back({file.path, temporary, "", false});
        if (!writeAll(temporary, file, error))
            return false;
    }
    return true;
}

bool writeOutputs(const std::vector<OutputFile>& files, std::string* error)
{
    SignalGuard guard;
    startGuard(&guard, files.size());
    std::vector<Replacement> replacements;
    bool ok = writeTemporaries(files, &replacements, error);
    enterBusy();
    ok = ok && moveIntoPlace(&replacements, error);
    removeTemporaries(replacements);
    leaveBusy();
    endGuard(&guard);
    return ok;
}

} // namespace msa
