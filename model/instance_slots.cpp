/*
 * Tracks taken instances in one bitmap per registry type, 64 to a word, with a running count
 * beside it. A caller gets the account from InstanceSlotsOf, marks it with Take and Free, and asks
 * FindFree for a candidate.
 */
#include "instance_slots.h"

#include "tag.h"

#include <bit>
#include <iterator>

void CInstanceSlots::Reset() {
    m_Taken.fill(0);
    m_nTaken = 0;
}

void CInstanceSlots::Take(int nInstance) {
    // Ignoring repeated marks keeps m_nTaken equal to the number of set bits, which FindFree's
    // full check relies on.
    if (nInstance < 0 || nInstance >= COUNT || IsTaken(nInstance))
        return;
    // Instance 130 is bit 2 of word 2.
    m_Taken[static_cast<std::size_t>(nInstance / 64)] |= std::uint64_t{1} << (nInstance % 64);
    ++m_nTaken;
}

void CInstanceSlots::Free(int nInstance) {
    if (nInstance < 0 || nInstance >= COUNT || !IsTaken(nInstance))
        return;
    m_Taken[static_cast<std::size_t>(nInstance / 64)] &= ~(std::uint64_t{1} << (nInstance % 64));
    --m_nTaken;
}

bool CInstanceSlots::IsTaken(int nInstance) const {
    return nInstance >= 0 && nInstance < COUNT &&
           (m_Taken[static_cast<std::size_t>(nInstance / 64)] >> (nInstance % 64) & 1) != 0;
}

int CInstanceSlots::FindFreeIn(int nFrom, int nTo) const {
    for (int nWord = nFrom / 64; nWord * 64 < nTo; ++nWord) {
        std::uint64_t free = ~m_Taken[static_cast<std::size_t>(nWord)];
        // From 70 the scan starts in word 1 with bits 0 to 5 masked off.
        if (nWord == nFrom / 64)
            free &= ~std::uint64_t{0} << (nFrom % 64); // not below nFrom
        if (free == 0)
            continue;
        const int nFound = nWord * 64 + std::countr_zero(free);
        // This is the lowest free bit, so if it lies at or past nTo, nothing before nTo is free.
        return nFound < nTo ? nFound : -1;
    }
    return -1;
}

int CInstanceSlots::FindFree(int nStart) const {
    if (m_nTaken == COUNT)
        return -1;
    if (nStart < 0 || nStart >= COUNT)
        nStart = 0;
    const int nFound = FindFreeIn(nStart, COUNT);
    return nFound >= 0 ? nFound : FindFreeIn(0, nStart);
}

namespace {

constexpr int kTypeCount = static_cast<int>(std::size(BACNET_REGISTRY_TYPES));
// Entry i belongs to BACNET_REGISTRY_TYPES[i].
std::array<CInstanceSlots, kTypeCount> g_Slots;

} // namespace

CInstanceSlots* InstanceSlotsOf(int nRegistryType) {
    for (int i = 0; i < kTypeCount; ++i)
        if (BACNET_REGISTRY_TYPES[i] == nRegistryType)
            return &g_Slots[static_cast<std::size_t>(i)];
    return nullptr;
}

void ResetInstanceSlots() {
    for (CInstanceSlots& typeSlots : g_Slots)
        typeSlots.Reset();
}
