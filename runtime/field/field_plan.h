// The poll plan of a device: its tags grouped into blocks, one request each. Tags of one register type
// whose registers are closer than the device's adjacent span (WordAdjacentSpan, for bit types
// BitAdjacentSpan: the next tag's first register minus the block's last) share a block of at most the
// max span (WordMaxSpan, BitMaxSpan) registers; a tag never straddles two blocks. A driver that reads by
// name gets blocks of up to its own number of points in tag order instead, of one register type or, for
// a driver that mixes them, of all. Every point names its tag's register type. Pure, any thread.
#pragma once

#include "field_driver.h"

#include <cstddef>
#include <string>
#include <vector>

// A tag as the plan sees it.
struct CPlanTag {
    std::size_t nKey = 0; // the caller's handle of the tag, handed back per point
    int nRegisterID = 0;
    bool bBits = false;
    int nRegister = 0; // from 0; ignored for blocks by name
    CPollPoint point;
};

struct CPlannedBlock {
    CPollBlock block;
    std::vector<std::size_t> keys; // per point of the block
};

// The most registers and bits one request can carry when a device names no limit (Modbus's limits:
// 125 registers, 2000 coils).
inline constexpr int kMaxBlockWords = 125;
inline constexpr int kMaxBlockBits = 2000;

// nPointsPerBlock > 0: blocks by name of up to that many points (bMixTypes: of every register type); 0:
// blocks by register number.
std::vector<CPlannedBlock> PlanBlocks(const CDeviceConfig& device, std::vector<CPlanTag> tags,
                                      int nPointsPerBlock = 0, bool bMixTypes = false);

// The parts to read a block in that the device refused whole (an unmapped register among its own),
// from whether each point answered when read alone: points that answered, on registers without a gap
// between them, are read together; each other point alone.
std::vector<CPlannedBlock> SplitRefusedBlock(const CPlannedBlock& planned, const std::vector<bool>& answered);

// The register number (from 0) of an address text "n" (1-based, as 40001 is holding register 1);
// false for an address that is no number from 1 to 65536.
bool RegisterOfAddress(const std::string& strAddress, int& nRegister);
