// msa stage: the viewer's copy of a model in a folder of its own. The viewer
// reads only ./enterprise.txt, in its own layout, and TGA files named from
// its working directory; so the model goes there as the games read it, in
// the canonical layout, and each texture the games would draw goes beside
// it as a TGA the viewer draws alike. The folder is made of new real files
// only: each is created, never opened, so nothing is written through a link
// or over a file, and every name in the copy stays inside the folder.
#include "commands.h"

#include "model_file.h"
#include "textures.h"

#include <tga_encode.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace msa {

namespace {

const char* const COPY_NAME = "enterprise.txt";

// What goes into the folder: each file's name and bytes, in order.
struct StagedFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::string systemError(const std::string& path, const char* what)
{
    return path + ": " + what + ": " + std::strerror(errno);
}

// FOLDER opened as a real folder, made when absent (and make is set); it
// must hold nothing, so that no entry of it (a link among them) is ever
// taken for the copy's. -1 with *error; -2 when absent and not made.
int openEmptyFolder(const std::string& folder, bool make, std::string* error)
{
    struct stat status;
    if (lstat(folder.c_str(), &status) != 0) {
        if (errno == ENOENT && !make)
            return -2;
        if (errno != ENOENT || mkdir(folder.c_str(), 0700) != 0) {
            *error = systemError(folder, "cannot make the folder");
            return -1;
        }
    } else if (S_ISLNK(status.st_mode)) {
        *error = folder + ": is a symbolic link; the copy goes only into a real folder";
        return -1;
    } else if (!S_ISDIR(status.st_mode)) {
        *error = folder + ": is not a folder";
        return -1;
    }
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(folder, "cannot open the folder");
        return -1;
    }
    int listed = dup(fd);
    DIR* entries = listed < 0 ? nullptr : fdopendir(listed);
    if (!entries) {
        if (listed >= 0)
            close(listed);
        *error = systemError(folder, "cannot list the folder");
        close(fd);
        return -1;
    }
    std::string found;
    while (dirent* entry = readdir(entries)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            found = entry->d_name;
            break;
        }
    }
    closedir(entries);
    if (!found.empty()) {
        *error = folder + ": is not empty (it holds " + msa::quoted(found) + "); the copy goes only into an empty folder";
        close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Every file created new inside the folder; on a failure those already
// made are taken away again, and *error names the file.
bool writeStaged(int folderFd, const std::string& folder, const std::vector<StagedFile>& files, std::string* error)
{
    std::vector<std::string> made;
    bool ok = true;
    for (const StagedFile& file : files) {
        std::string path = folder + "/" + file.name;
        int fd = openat(folderFd, file.name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) {
            *error = systemError(path, "cannot be created");
            ok = false;
            break;
        }
        made.push_back(file.name);
        bool written = writeAll(fd, file.bytes);
        if (!written)
            *error = systemError(path, "cannot be written");
        if (close(fd) != 0 && written) {
            *error = systemError(path, "cannot be written");
            written = false;
        }
        if (!written) {
            ok = false;
            break;
        }
    }
    if (!ok)
        for (const std::string& name : made)
            unlinkat(folderFd, name.c_str(), 0);
    return ok;
}

void putLittle16(std::vector<uint8_t>* out, int32_t value)
{
    out->push_back(static_cast<uint8_t>(value & 0xff));
    out->push_back(static_cast<uint8_t>((value >> 8) & 0xff));
}

// A run-length TGA of the decoded pixels, row 0 first in the file: the
// viewer hands a TGA's rows to OpenGL in file order, so row 0 lands at
// v = 0, where the games draw it. The top-left origin bit says the same to
// every other program that shows it.
std::vector<uint8_t> tgaOfImage(const Image& image)
{
    int32_t channels = image.channels;
    std::vector<uint8_t> out = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    putLittle16(&out, image.width);
    putLittle16(&out, image.height);
    out.push_back(static_cast<uint8_t>(8 * channels));
    out.push_back(static_cast<uint8_t>(0x20 | (channels == 4 ? 8 : 0)));
    size_t rowBytes = static_cast<size_t>(image.width) * static_cast<size_t>(channels);
    std::vector<uint8_t> row(rowBytes), packets(tgaRowPacketsBound(image.width, channels));
    for (int32_t y = 0; y < image.height; y++) {
        const uint8_t* from = image.pixels + static_cast<size_t>(y) * rowBytes;
        for (size_t x = 0; x < rowBytes; x += static_cast<size_t>(channels)) {
            row[x] = from[x + 2]; // B, G, R(, A) in the file
            row[x + 1] = from[x + 1];
            row[x + 2] = from[x];
            if (channels == 4)
                row[x + 3] = from[x + 3];
        }
        size_t length = encodeTgaRow(row.data(), image.width, channels, packets.data());
        out.insert(out.end(), packets.begin(), packets.begin() + static_cast<ptrdiff_t>(length));
    }
    return out;
}

std::string lowercase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// A name as the viewer may look it up inside its folder: backslashes as
// slashes, without a leading "./", in lower case (so that no case twin of
// a staged file is ever left standing).
std::string lookupKey(const std::string& name)
{
    std::string key = name;
    for (char& c : key)
        if (c == '\\')
            c = '/';
    while (key.compare(0, 2, "./") == 0)
        key.erase(0, 2);
    return lowercase(key);
}

// The name a texture that is not drawn keeps in the copy: as written while
// it stays inside the folder, where nothing of that name is; else its last
// part, so that the viewer never looks outside.
std::string nameLeftInside(const std::string& name)
{
    std::string key = lookupKey(name);
    bool climbs = !key.empty() && key[0] == '/';
    size_t start = 0;
    while (!climbs && start <= key.size()) {
        size_t end = key.find('/', start);
        if (end == std::string::npos)
            end = key.size();
        climbs = key.compare(start, end - start, "..") == 0;
        start = end + 1;
    }
    if (!climbs)
        return name;
    std::string slashed = name;
    for (char& c : slashed)
        if (c == '\\')
            c = '/';
    std::string last = slashed.substr(slashed.rfind('/') + 1);
    return last.empty() || last == ".." || last == "." ? "missing texture" : last;
}

// The viewer's texture file of a drawn texture: the TGA file itself (or an
// animated texture's TGA frame 0), which it reads as msa did; any other
// picture as a TGA of its decoded pixels.
std::vector<uint8_t> viewerTexture(const TextureCheck& check)
{
    if (check.image.format == IMAGE_TGA)
        return check.bytes;
    return tgaOfImage(check.image);
}

struct StagedNames {
    std::vector<std::string> colourMaps; // per material, in the copy
    std::vector<StagedFile> textures;
    size_t drawn;
};

// Each drawn texture file once, as texture-N.tga, N counting from 0 and
// passing over a name some texture left as it was could mean.
StagedNames stageTextures(const std::vector<TextureCheck>& checks)
{
    StagedNames staged = {std::vector<std::string>(checks.size()), {}, 0};
    std::vector<std::string> taken = {lookupKey(COPY_NAME)};
    for (size_t m = 0; m < checks.size(); m++)
        if (!checks[m].usable) {
            staged.colourMaps[m] = nameLeftInside(checks[m].name);
            taken.push_back(lookupKey(staged.colourMaps[m]));
        }
    std::map<std::string, std::string> byFile;
    int next = 0;
    for (size_t m = 0; m < checks.size(); m++) {
        if (!checks[m].usable)
            continue;
        staged.drawn++;
        std::string& name = byFile[checks[m].resolved];
        if (name.empty()) {
            do
                name = "texture-" + std::to_string(next++) + ".tga";
            while (std::find(taken.begin(), taken.end(), name) != taken.end());
            staged.textures.push_back({name, viewerTexture(checks[m])});
        }
        staged.colourMaps[m] = name;
    }
    return staged;
}

// The copy's text, its colour maps renamed and its alpha maps (which the
// viewer never reads) emptied; the file is left as it was read.
bool copyText(MilkshapeFile* file, const StagedNames& staged, std::vector<uint8_t>* bytes, std::string* message)
{
    std::vector<char*> colourMaps, alphaMaps;
    char empty[1] = "";
    for (uint32_t m = 0; m < file->materialCount; m++) {
        colourMaps.push_back(file->materials[m].colourMap);
        alphaMaps.push_back(file->materials[m].alphaMap);
        file->materials[m].colourMap = const_cast<char*>(staged.colourMaps[m].c_str());
        file->materials[m].alphaMap = empty;
    }
    MilkshapeText text = {};
    char error[8192] = "";
    bool written = writeMilkshapeToText(file, &text, error, sizeof error);
    for (uint32_t m = 0; m < file->materialCount; m++) {
        file->materials[m].colourMap = colourMaps[m];
        file->materials[m].alphaMap = alphaMaps[m];
    }
    if (written)
        bytes->assign(text.bytes, text.bytes + text.size);
    else
        *message = error;
    releaseMilkshapeText(&text);
    return written;
}

// The files of the copy, planned in memory; false with *error.
bool planCopy(MilkshapeFile* file, const Model* model, const std::vector<TextureCheck>& checks,
              const StageOptions& options, std::vector<StagedFile>* files, Report* report, std::string* error)
{
    StagedNames staged = stageTextures(checks);
    StagedFile copy = {COPY_NAME, {}};
    std::string why;
    if (!copyText(file, staged, &copy.bytes, &why)) {
        *error = options.input + ": cannot be written back: " + why;
        return false;
    }
    files->push_back(std::move(copy));
    for (StagedFile& texture : staged.textures)
        files->push_back(std::move(texture));
    addTextureLines(report, STANDARD_ERROR, options.input, model, checks, false);
    say(report, options.folder + "/" + COPY_NAME + ": " + counted(model->meshCount, "mesh", "meshes") + ", " +
                    counted(model->materialCount, "material", "materials") + ", " +
                    counted(staged.drawn, "texture", "textures") + " drawn, " +
                    counted(staged.textures.size(), "texture file", "texture files") + " beside it");
    return true;
}

// The folder judged before the model is read, so that a refused folder is
// the one thing said; it is made only once the copy is ready.
bool folderRefused(const std::string& folder, Report* report)
{
    std::string error;
    int fd = openEmptyFolder(folder, false, &error);
    if (fd >= 0)
        close(fd);
    if (fd == -1)
        warn(report, error);
    return fd == -1;
}

} // namespace

Report runStage(const StageOptions& options)
{
    Report report = {1, {}};
    if (folderRefused(options.folder, &report))
        return report;
    std::string error;
    std::vector<std::string> warnings;
    ModelSource source;
    MilkshapeFile* file = readMilkshapeArgument(options.input, &error, &warnings, &source);
    for (const std::string& warning : warnings)
        warn(&report, warning);
    if (!file) {
        warn(&report, error);
        return report;
    }
    Model* model = modelOfMilkshape(file, options.input, &error);
    if (!model) {
        warn(&report, error);
        releaseMilkshape(file);
        return report;
    }
    std::vector<TextureCheck> checks = checkTextures(model, source.textureFolder, TEXTURES_AS_GAMES);
    std::vector<StagedFile> files;
    if (planCopy(file, model, checks, options, &files, &report, &error)) {
        int folderFd = openEmptyFolder(options.folder, true, &error);
        if (folderFd >= 0) {
            if (writeStaged(folderFd, options.folder, files, &error))
                report.status = 0;
            close(folderFd);
        }
    }
    if (report.status != 0) {
        report.lines.erase(std::remove_if(report.lines.begin(), report.lines.end(),
                                          [](const ReportLine& line) { return line.stream == STANDARD_OUTPUT; }),
                           report.lines.end());
        warn(&report, error);
    }
    releaseTextures(&checks);
    releaseModel(model);
    releaseMilkshape(file);
    return report;
}

} // namespace msa
