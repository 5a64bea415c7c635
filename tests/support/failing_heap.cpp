/*
 * Stands in for malloc, calloc, realloc and free through the linker's wrap symbols and passes
 * calls on to the real functions. While armed, the allocating wrappers note the size asked for,
 * count the call and may refuse it; blocks handed out go into a fixed table, and free and realloc
 * take them off again. Arming clears this state, while disarming only stops the tracking, so the
 * results stay readable until the next arming.
 */
#include "failing_heap.h"

#include <cstdint>
#include <cstdlib>

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* block, size_t size);
void __real_free(void* block);
}

namespace {

bool armed = false;
long failAtCall = 0;
long calls = 0;

// Blocks handed out while armed: a fixed open-addressed table, so that
// keeping it never allocates.
const size_t TABLE_SIZE = 1 << 14;
void* held[TABLE_SIZE];
long heldCount = 0;
bool overflowed = false;
size_t largest = 0;

size_t slotOf(const void* block)
{
    // The low four bits are zero in a block aligned to 16 bytes, so they are shifted out before
    // hashing.
    return (reinterpret_cast<uintptr_t>(block) >> 4) * 2654435761u % TABLE_SIZE;
}

void remember(void* block)
{
    if (!block)
        return;
    for (size_t i = slotOf(block), n = 0; n < TABLE_SIZE; i = (i + 1) % TABLE_SIZE, n++)
        if (!held[i]) {
            held[i] = block;
            ++heldCount;
            return;
        }
    overflowed = true;
}

// Removes block from the table; the entries after it move up, as linear
// probing needs.
void forget(void* block)
{
    if (!block || heldCount == 0)
        return;
    size_t i = slotOf(block);
    // An empty slot ends the search: the block is not in the table, for instance because it was
    // handed out before arming.
    for (size_t n = 0; held[i] != block; i = (i + 1) % TABLE_SIZE, n++)
        if (!held[i] || n == TABLE_SIZE)
            return;
    held[i] = nullptr;
    --heldCount;
    for (size_t j = (i + 1) % TABLE_SIZE; held[j]; j = (j + 1) % TABLE_SIZE) {
        void* moved = held[j];
        held[j] = nullptr;
        --heldCount;
        remember(moved);
    }
}

void noteRequest(size_t size)
{
    if (armed && size > largest)
        largest = size;
}

bool failThisCall()
{
    if (!armed)
        return false;
    ++calls;
    // Counting starts at 1, so failAt 0 matches no call; with 3, the third call is refused and the
    // fourth passes again.
    return calls == failAtCall;
}

} // namespace

void armFailingHeap(long failAt)
{
    for (void*& slot : held)
        slot = nullptr;
    heldCount = 0;
    overflowed = false;
    largest = 0;
    calls = 0;
    failAtCall = failAt;
    armed = true;
}

long disarmFailingHeap()
{
    armed = false;
    return calls;
}

long blocksStillHeld()
{
    return overflowed ? -1 : heldCount;
}

size_t largestRequest()
{
    return largest;
}

extern "C" {

void* __wrap_malloc(size_t size)
{
    noteRequest(size);
    if (failThisCall())
        return nullptr;
    void* block = __real_malloc(size);
    if (armed)
        remember(block);
    return block;
}

void* __wrap_calloc(size_t count, size_t size)
{
    // A product that would wrap, such as 2^62 times 8 in 64 bits, is noted as SIZE_MAX instead of
    // 0.
    noteRequest(size != 0 && count > SIZE_MAX / size ? SIZE_MAX : count * size);
    if (failThisCall())
        return nullptr;
    void* block = __real_calloc(count, size);
    if (armed)
        remember(block);
    return block;
}

void* __wrap_realloc(void* block, size_t size)
{
    noteRequest(size);
    // A refused call leaves the old block valid and in the table, as a failing realloc must.
    if (failThisCall())
        return nullptr;
    void* moved = __real_realloc(block, size);
    if (armed && moved) {
        forget(block);
        remember(moved);
    }
    return moved;
}

void __wrap_free(void* block)
{
    if (armed)
        forget(block);
    __real_free(block);
}
}
