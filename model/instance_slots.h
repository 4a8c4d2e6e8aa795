// The studio's own account of which instances of each object type its tags hold in the instance
// registry. Finding a free instance then costs a scan of 16 words instead of one registry lookup per
// instance, so a project with far more tags of a type than the type has instances opens quickly. The
// registry stays the authority: a candidate is checked against it before it is used.
#pragma once

#include <array>
#include <cstdint>

class CInstanceSlots {
public:
    static constexpr int COUNT = 1024;

    void Reset();
    void Take(int nInstance);
    void Free(int nInstance);
    bool IsTaken(int nInstance) const;
    // The first instance not marked taken from nStart upward to the end, then from 0 to below nStart;
    // -1 when every instance is marked taken. nStart outside the range starts at 0.
    int FindFree(int nStart) const;
    int TakenCount() const { return m_nTaken; }

private:
    // The first unmarked instance in [nFrom, nTo), or -1.
    int FindFreeIn(int nFrom, int nTo) const;

    std::array<std::uint64_t, COUNT / 64> m_Taken{};
    int m_nTaken = 0;
};

// The account of a registry type (the main code of a multi-state type), or null for a type that the
// registry does not keep. Main thread only, like the registry calls.
CInstanceSlots* InstanceSlotsOf(int nRegistryType);
// Every type's account emptied, as the registry is when it is sized.
void ResetInstanceSlots();
