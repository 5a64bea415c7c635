// One timed run of each thing the benchmark compares: the model reader and
// Assimp on the same geometry, plain reading of a file's bytes, the TGA
// reader and stb_image on the same file, the image library beside stb_image
// and Pillow, peak memory of a load in a child
// process, and the frame time of the viewer's display. Each run checks what it produced, so
// a loader that fails or skips work cannot pass for a fast one.
#pragma once

#include "model.h"

#include <cstdint>

double nowSeconds();

// Sorts samples; the middle value (the mean of the two middle ones).
double medianOf(double* samples, int count);

struct LoadRun {
    double seconds;
    uint64_t meshes;
    uint64_t triangles;
    uint64_t vertices; // as the loader keeps them (Assimp: one per corner)
};

// readModel (textures aside: the files have no materials); the release is
// not timed.
bool timeModelLoad(const char* path, LoadRun* run, char* message, size_t messageSize);

struct GamesRun {
    double readSeconds;      // readMilkshape
    double writeFileSeconds; // writeMilkshape of what it read into a file, through stdio
    double writeTextSeconds; // writeMilkshapeToText of it, into memory
    uint64_t meshes;
    uint64_t triangles;
    uint64_t textBytes;      // of the written text
};

// The games' reading of the file, then the writer on its record, into the
// file outPath and into memory (each timed, the releases not). With check
// set, the text must also read back to the same triangle count.
bool timeGamesReadAndWrite(const char* path, const char* outPath, GamesRun* run, bool check,
                           char* message, size_t messageSize);

// Assimp's importer with aiProcess_GenSmoothNormals; the release is not
// timed.
bool timeAssimpLoad(const char* path, LoadRun* run, char* message, size_t messageSize);

// Reading the file's bytes into memory and nothing else.
bool timeFileRead(const char* path, double* seconds, uint64_t* bytes);

struct DecodeRun {
    double seconds;
    int32_t width;
    int32_t height;
    int32_t channels;
    uint64_t checksum; // FNV-1a of the pixel buffer, rows top to bottom
};

// loadTga up to the pixel buffer, upload aside; no OpenGL context needed.
bool timeTgaDecode(const char* path, DecodeRun* run);

// stbi_load with the channels the file has.
bool timeStbDecode(const char* path, DecodeRun* run);

// The image library's loadTextureImage: the file read and decoded.
bool timeImageDecode(const char* path, DecodeRun* run, char* message, size_t messageSize);

// Pillow's Image.open and load, timed inside python by script ("time FILE
// RUNS" of bench/image_inputs.py): the median of runs, after one untimed
// run. No checksum: the tests compare Pillow's pixels with the library's.
bool timePillowDecode(const char* python, const char* script, const char* path, int runs, DecodeRun* run);

// The benchmark's PNG, JPEG and BMP images, side x side, written into dir
// by Pillow ("write DIR SIDE" of the same script).
bool writePillowImages(const char* python, const char* script, const char* dir, int side);

struct PeakMemory {
    uint64_t peakBytes;  // resident memory the load added at its highest
    uint64_t arrayBytes; // the arrays the load produced (0 for Assimp)
};

// Runs program with "--peak-child LOADER PATH" (LOADER "model" or
// "assimp") and reads back what runPeakChild reports.
bool measurePeak(const char* program, const char* loader, const char* path, PeakMemory* peak);

// The child's side: one load with the peak resident size reset before it.
// Writes "PEAK ARRAYS" in bytes to standard output; returns the exit status.
int runPeakChild(const char* loader, const char* path);

// Bytes of the arrays a loaded model holds.
uint64_t modelArrayBytes(const Model* model);

// Median seconds of frames frames of the viewer's display (and glFinish)
// showing model at the first view, in the current context, after a few
// untimed frames. model is the viewer's loadedModel only for the while.
bool timeFrames(Model* model, int frames, double* medianSeconds);
