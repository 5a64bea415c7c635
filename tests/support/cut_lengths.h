// Where the truncation sweeps cut a file: at every length for a small file;
// for a larger one at every length near either end, where headers and the
// last records lie, and at evenly spread lengths between.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// Files up to this size are cut at every length.
const size_t SMALL_FILE = 16 * 1024;
// For larger files: every length within this many bytes of either end, and
// this many lengths evenly spread.
const size_t EDGE_BYTES = 512;
const size_t SPREAD_CUTS = 600;

inline std::vector<size_t> cutLengths(size_t size)
{
    std::vector<size_t> lengths;
    if (size <= SMALL_FILE) {
        for (size_t n = 0; n < size; n++)
            lengths.push_back(n);
        return lengths;
    }
    for (size_t n = 0; n < EDGE_BYTES; n++) {
        lengths.push_back(n);
        lengths.push_back(size - 1 - n);
    }
    for (size_t i = 0; i < SPREAD_CUTS; i++)
        lengths.push_back(size * i / SPREAD_CUTS);
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());
    return lengths;
}
