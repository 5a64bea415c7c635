// What msa promises about the files it writes, through the real program: never
// over a file it reads (the model or a texture, by any name), an existing
// file replaced only with --force, and all or nothing: a write that fails
// partway (a file-size limit, a full disk, a read-only folder, a signal)
// leaves every file byte for byte as it was, and no temporary file behind.
#include "msa_run.h"
#include "program_run.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

const std::string BUNDLED = VIEWER_SOURCE_DIR "/assets/enterprise.txt";

// Short bytes as they are, long ones (a temporary that should not be there)
// by their length and a hash, so that a failure prints a readable line.
std::string shown(const std::string& bytes)
{
    if (bytes.size() <= 64)
        return bytes;
    uint64_t hash = 14695981039346656037u; // FNV-1a
    for (unsigned char byte : bytes)
        hash = (hash ^ byte) * 1099511628211u;
    return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(hash);
}

// Every entry of a folder, hidden ones included, with what it holds: a
// file's bytes, a link's target, or a mark for anything else.
std::map<std::string, std::string> folderState(const std::string& dir)
{
    std::map<std::string, std::string> state;
    for (const std::string& name : folderEntries(dir)) {
        std::string path = dir + "/" + name;
        struct stat status;
        if (lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISLNK(status.st_mode)) {
            char target[4096];
            ssize_t length = readlink(path.c_str(), target, sizeof target);
            state[name] = "link to " + std::string(target, length > 0 ? size_t(length) : 0);
        } else if (S_ISDIR(status.st_mode)) {
            state[name] = "folder";
        } else if (S_ISREG(status.st_mode)) {
            state[name] = shown(readFile(path));
        } else {
            state[name] = "special file"; // a FIFO, which a read would wait on
        }
    }
    return state;
}

// Old outputs with bytes of their own, for a run that must not replace them.
void writeOldFiles(const std::string& dir, const std::vector<std::string>& names)
{
    for (const std::string& name : names)
        writeFile(dir + "/" + name, "old " + name + "\n");
}

std::vector<std::string> bundledGltfFiles()
{
    return {"out.gltf", "out.bin", "out_0.png", "out_1.png", "out_2.png", "out_3.png", "out_4.png"};
}

TEST(MsaSafeWriting, NeverWritesOverAFileItReads)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string error;
    };
    const std::vector<Case> cases = {
        // The first user's command, with the name render now asks for.
        {"RenderOverATexture", {"render", "--force", "--format", "png", "m.txt", "t.tga"},
         "t.tga: would be written over the input t.tga\n"},
        {"RenderOverATextureThroughAFolderLink", {"render", "--force", "--format", "png", "m.txt", "here/t.tga"},
         "here/t.tga: would be written over the input t.tga\n"},
        {"RenderOverAHardLinkOfATexture", {"render", "--force", "m.txt", "hard.png"},
         "hard.png: would be written over the input t.tga\n"},
        {"RenderOverASymbolicLinkOfATexture", {"render", "--force", "m.txt", "soft.png"},
         "soft.png: would be written over the input t.tga\n"},
        {"RenderOverAHardLinkOfTheModel", {"render", "--force", "m.txt", "model.png"},
         "model.png: would be written over the input m.txt\n"},
        {"RenderOverTheModel", {"render", "--force", "--format", "png", "m.txt", "./m.txt"},
         "./m.txt: would be written over the input m.txt\n"},
        {"RenderOverAFifo", {"render", "--force", "m.txt", "fifo.png"}, "fifo.png: is not a regular file\n"},
        // Every file a conversion writes is checked, not OUT alone.
        {"ConvertImageOverATexture", {"convert", "--force", "x.txt", "x.gltf"},
         "x_0.png: would be written over the input x_0.png\n"},
        {"ConvertCompanionOverAHardLinkOfATexture", {"convert", "--force", "m.txt", "tex.obj"},
         "tex.mtl: would be written over the input t.tga\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = freshDir(std::string("safe-inputs/") + c.name);
        writeFile(dir + "/m.txt", oneTriangleModel("t.tga"));
        writeFile(dir + "/t.tga", redBottomBlueTopTga());
        // A TGA under a name a conversion of x.txt to x.gltf gives its image.
        writeFile(dir + "/x.txt", oneTriangleModel("x_0.png"));
        writeFile(dir + "/x_0.png", redBottomBlueTopTga());
        ASSERT_EQ(::link((dir + "/t.tga").c_str(), (dir + "/hard.png").c_str()), 0);
        ASSERT_EQ(::link((dir + "/t.tga").c_str(), (dir + "/tex.mtl").c_str()), 0);
        ASSERT_EQ(::link((dir + "/m.txt").c_str(), (dir + "/model.png").c_str()), 0);
        ASSERT_EQ(::symlink("t.tga", (dir + "/soft.png").c_str()), 0);
        ASSERT_EQ(::symlink(".", (dir + "/here").c_str()), 0);
        ASSERT_EQ(::mkfifo((dir + "/fifo.png").c_str(), 0644), 0);
        std::map<std::string, std::string> before = folderState(dir);
        MsaRun run = runMsa(c.args, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(folderState(dir), before);
    }
}

// OUT names the format of render as of convert: .png, in any letter case,
// or --format png for a name that cannot end so.
TEST(MsaSafeWriting, RenderWritesOnlyToANameEndingInPngUnlessToldTheFormat)
{
    struct Case {
        std::vector<std::string> options;
        std::string out;
        int status;
    };
    const std::vector<Case> cases = {
        {{}, "out.png", 0},
        {{}, "out.PNG", 0},
        {{}, "out.pNg", 0},
        {{"--format", "png"}, "out", 0},
        {{"--format", "png"}, "out.tga", 0},
        {{}, "out.tga", 2},
        {{}, "out", 2},
        {{}, "out.png.tga", 2},
        {{}, "out.png/", 2},
        {{"--format", "jpg"}, "out.jpg", 2},
        {{"--format", "PNG"}, "out", 2},
    };
    for (const Case& c : cases) {
        std::string shown = c.out;
        for (const std::string& option : c.options)
            shown += " " + option;
        SCOPED_TRACE(shown);
        std::string dir = freshDir("safe-render-name");
        writeFile(dir + "/m.txt", oneTriangleModel("t.tga"));
        std::vector<std::string> args = {"render", "--size", "8"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("m.txt");
        args.push_back(c.out);
        MsaRun run = runMsa(args, dir);
        EXPECT_EQ(run.status, c.status) << run.err;
        if (c.status == 0) {
            EXPECT_EQ(run.out, c.out + ": 8 x 8\n");
            EXPECT_EQ(readFile(dir + "/" + c.out).substr(0, 8), "\x89PNG\r\n\x1a\n");
            continue;
        }
        EXPECT_EQ(run.out, "");
        if (c.options.empty()) {
            EXPECT_EQ(run.err, "msa render: OUT must end in .png (in any letter case), or --format png be given, not '" + c.out + "'" +
                                   "\nUsage: msa render [OPTIONS] IN OUT\n");
        } else {
            EXPECT_EQ(run.err.rfind("msa render: --format: ", 0), 0u) << run.err;
        }
        EXPECT_EQ(folderEntries(dir), std::vector<std::string>{"m.txt"});
    }
}

// Past the limit, write fails with EFBIG (SIGXFSZ would end msa with its
// temporary left): the error names the file, and the old files stay.
TEST(MsaSafeWriting, AFileSizeLimitLeavesEveryFileAsItWas)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int limitKiB; // bash's ulimit -f unit
        std::vector<std::string> old;
        std::string error;
    };
    // The bundled model's .gltf is about 8 KiB, its .bin about 150 KiB.
    const std::vector<Case> cases = {
        {"GltfFailingAtItsBuffer", {"convert", "--force", BUNDLED, "out.gltf"}, 64, bundledGltfFiles(),
         "out.bin: cannot be written: File too large\n"},
        {"GltfFailingAtItsText", {"convert", "--force", BUNDLED, "out.gltf"}, 4, bundledGltfFiles(),
         "out.gltf: cannot be written: File too large\n"},
        {"Glb", {"convert", "--force", BUNDLED, "out.glb"}, 64, {"out.glb"},
         "out.glb: cannot be written: File too large\n"},
        {"ObjWithNothingThere", {"convert", BUNDLED, "out.obj"}, 64, {}, "out.obj: cannot be written: File too large\n"},
        {"Render", {"render", "--force", BUNDLED, "out.png"}, 4, {"out.png"},
         "out.png: cannot be written: File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = freshDir(std::string("safe-limit/") + c.name);
        writeOldFiles(dir, c.old);
        std::map<std::string, std::string> before = folderState(dir);
        MsaRun run = runMsaThrough({"/bin/bash", "-c", "ulimit -f " + std::to_string(c.limitKiB) + " && exec \"$@\"",
                                    "bash"},
                                   c.args, dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(folderState(dir), before);
    }
}

// ---- a full disk and a read-only folder: mounts in a mount namespace of
// the run's own, which root may make ----

bool canMountPrivately(const std::string& dir)
{
    std::string probe = dir + "/probe";
    ::mkdir(probe.c_str(), 0755);
    ProgramRun run =
        runCommand("unshare --mount --propagation private mount -t tmpfs -o size=4k msa-probe '" + probe + "'");
    return run.status == 0;
}

// The old files in a tmpfs of the given size, or read-only; msa run there;
// what the folder holds then, copied out for the test to compare.
MsaRun runOnPrivateMount(const std::string& dir, const std::string& mount, const std::vector<std::string>& args,
                         std::map<std::string, std::string>* after)
{
    std::string seed = dir + "/seed", target = dir + "/target", copy = dir + "/after";
    for (const std::string& folder : {target, copy})
        ::mkdir(folder.c_str(), 0755);
    std::string script = mount == "read-only"
                             ? "cp -a '" + seed + "/.' '" + target + "/' && mount --bind '" + target + "' '" + target +
                                   "' && mount -o remount,bind,ro '" + target + "'"
                             : "mount -t tmpfs -o size=" + mount + " msa-test '" + target + "' && cp -a '" + seed +
                                   "/.' '" + target + "/'";
    // In the folder as mounted, not the one beneath.
    script += " && cd '" + target + "' || exit 125\n\"$0\" \"$@\"\nstatus=$?\ncp -a . '" + copy +
              "/' || exit 125\nexit $status\n";
    MsaRun run = runMsaThrough(
        {"/bin/sh", "-c", "script=$1; shift; exec unshare --mount --propagation private /bin/sh -c \"$script\" \"$@\"",
         "sh", script},
        args, target);
    *after = folderState(copy);
    return run;
}

TEST(MsaSafeWriting, AFullDiskOrAReadOnlyFolderLeavesEveryFileAsItWas)
{
    std::string top = freshDir("safe-mounts");
    if (!canMountPrivately(top))
        GTEST_SKIP() << "no tmpfs or bind mount can be made here (it takes root, in a mount namespace); a full disk "
                        "fails the same write as the file-size limit of AFileSizeLimitLeavesEveryFileAsItWas";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string mount; // a tmpfs size, or "read-only"
        std::vector<std::string> old;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"FullAtTheBuffer", {"convert", "--force", BUNDLED, "out.gltf"}, "64k", bundledGltfFiles(),
         "out.bin: cannot be written: No space left on device\n"},
        {"FullRender", {"render", "--force", BUNDLED, "out.png"}, "8k", {"out.png"},
         "out.png: cannot be written: No space left on device\n"},
        {"ReadOnlyConvert", {"convert", "--force", BUNDLED, "out.gltf"}, "read-only", bundledGltfFiles(),
         "out.gltf: cannot be written: Read-only file system\n"},
        {"ReadOnlyRender", {"render", "--force", BUNDLED, "out.png"}, "read-only", {"out.png"},
         "out.png: cannot be written: Read-only file system\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = freshDir(std::string("safe-mounts/") + c.name);
        ::mkdir((dir + "/seed").c_str(), 0755);
        writeOldFiles(dir + "/seed", c.old);
        std::map<std::string, std::string> after;
        MsaRun run = runOnPrivateMount(dir, c.mount, c.args, &after);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.error);
        EXPECT_EQ(after, folderState(dir + "/seed"));
    }
}

// ---- signals ----

// One mesh, a grid of n x n vertices: a conversion long enough to stop
// while it writes.
std::string gridModel(int n)
{
    std::string text = "// MilkShape 3D ASCII\n\nFrames: 30\nFrame: 1\n\nMeshes: 1\n\"grid\" 0 -1\n";
    text += std::to_string(n * n) + "\n";
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++)
            text += "0 " + std::to_string(x) + ".5 " + std::to_string(y) + ".25 0.0 0.5 0.5 -1\n";
    text += "1\n0.0 0.0 1.0\n" + std::to_string(2 * (n - 1) * (n - 1)) + "\n";
    for (int y = 0; y + 1 < n; y++)
        for (int x = 0; x + 1 < n; x++) {
            int a = y * n + x, b = a + 1, c = a + n, d = c + 1;
            text += "0 " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(d) + " 0 0 0 1\n";
            text += "0 " + std::to_string(a) + " " + std::to_string(d) + " " + std::to_string(c) + " 0 0 0 1\n";
        }
    return text + "\nMaterials: 0\n";
}

bool anyHidden(const std::string& dir)
{
    for (const std::string& name : folderEntries(dir))
        if (name[0] == '.')
            return true;
    return false;
}

// Waits for the first file msa makes in dir, then stops msa; false when msa
// ended first.
bool stopAtFirstFile(pid_t child, int watch)
{
    char events[4096];
    while (stillRunning(child)) {
        pollfd ready = {watch, POLLIN, 0};
        if (poll(&ready, 1, 100) > 0 && read(watch, events, sizeof events) > 0) {
            kill(child, SIGSTOP);
            return true;
        }
    }
    return false;
}

// The signal reaches msa (stopped, then continued) while it writes: a
// temporary is there and every output still holds its old bytes. msa ends
// of that signal, leaving the folder as it was.
TEST(MsaSafeWriting, ASignalWhileWritingLeavesEveryFileAsItWas)
{
    std::string top = freshDir("safe-signals");
    writeFile(top + "/grid.txt", gridModel(500));
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::string dir = freshDir("safe-signals/out");
        writeOldFiles(dir, {"out.gltf", "out.bin"});
        std::map<std::string, std::string> before = folderState(dir);
        // As a shell's background job, msa may have been handed the signal
        // ignored; msa keeps such a signal ignored.
        struct sigaction usual = {}, saved = {};
        usual.sa_handler = SIG_DFL;
        sigaction(signal, &usual, &saved);
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; attempt++) {
            int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
            ASSERT_GE(watch, 0);
            ASSERT_GE(inotify_add_watch(watch, dir.c_str(), IN_CREATE), 0);
            std::string out = top + "/msa.out", err = top + "/msa.err";
            pid_t child = startProgram({msaProgram(), "convert", "--force", top + "/grid.txt", "out.gltf"}, dir,
                                       currentEnvironment(), out, err);
            ASSERT_GT(child, 0);
            bool stopped = stopAtFirstFile(child, watch);
            close(watch);
            caught = stopped && anyHidden(dir) && readFile(dir + "/out.gltf") == before["out.gltf"] &&
                     readFile(dir + "/out.bin") == before["out.bin"];
            if (caught)
                kill(child, signal);
            kill(child, SIGCONT);
            ProgramRun run = finishProgram(child, std::chrono::steady_clock::now() + std::chrono::seconds(120), out, err,
                                           "msa did not end within 120 s");
            if (caught) {
                EXPECT_EQ(run.status, 128 + signal) << run.errors;
                EXPECT_EQ(run.errors, "");
                EXPECT_EQ(folderState(dir), before);
            } else {
                // Done before it could be stopped while writing: start again.
                writeOldFiles(dir, {"out.gltf", "out.bin"});
            }
        }
        sigaction(signal, &saved, nullptr);
        EXPECT_TRUE(caught) << "msa was never stopped while it wrote";
    }
}

} // namespace
