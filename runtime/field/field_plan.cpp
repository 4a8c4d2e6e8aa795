// Grouping a device's tags into blocks by its spans.
#include "field_plan.h"

#include <algorithm>
#include <charconv>

// The whole text must be the number: "40" gives 39 and "65536" gives 65535, while "", " 40",
// "+40", "40x" and a number too large for int fail. On failure nRegister is left as it was.
bool RegisterOfAddress(const std::string& strAddress, int& nRegister) {
    int n = 0;
    const auto result = std::from_chars(strAddress.data(), strAddress.data() + strAddress.size(), n);
    if (result.ec != std::errc() || result.ptr != strAddress.data() + strAddress.size() || n < 1 || n > 65536)
        return false;
    nRegister = n - 1;
    return true;
}

// The blocks keep a pointer to device, so it must outlive them. The tags are a copy, free to be
// sorted; nKey leads each point back to the caller's tag.
std::vector<CPlannedBlock> PlanBlocks(const CDeviceConfig& device, std::vector<CPlanTag> tags,
                                      int nPointsPerBlock, bool bMixTypes) {
    std::vector<CPlannedBlock> blocks;
    for (CPlanTag& tag : tags)
        tag.point.nRegisterID = tag.nRegisterID;
    if (nPointsPerBlock > 0) {
        // By name: tags of one register type (or of all) in the order given, up to the number of points.
        std::stable_sort(tags.begin(), tags.end(),
                         [](const CPlanTag& a, const CPlanTag& b) { return a.nRegisterID < b.nRegisterID; });
        for (CPlanTag& tag : tags) {
            // With a limit of 2, five tags of one type make blocks of 2, 2 and 1. In a mixed block
            // the block's own type and bBits are those of its first tag, so the type of the others
            // has to be read from each point.
            if (blocks.empty() || (!bMixTypes && blocks.back().block.nRegisterID != tag.nRegisterID) ||
                static_cast<int>(blocks.back().keys.size()) >= nPointsPerBlock) {
                CPlannedBlock planned;
                planned.block.pDevice = &device;
                planned.block.nRegisterID = tag.nRegisterID;
                planned.block.bBits = tag.bBits;
                blocks.push_back(std::move(planned));
            }
            tag.point.nOffset = 0;
            blocks.back().block.points.push_back(tag.point);
            blocks.back().keys.push_back(tag.nKey);
        }
        return blocks;
    }
    // In this order a tag never starts before the block it may join, so offsets are not negative
    // and comparing with the last block is enough.
    std::stable_sort(tags.begin(), tags.end(), [](const CPlanTag& a, const CPlanTag& b) {
        return a.nRegisterID != b.nRegisterID ? a.nRegisterID < b.nRegisterID : a.nRegister < b.nRegister;
    });
    for (CPlanTag& tag : tags) {
        const int nSize = tag.bBits ? 1 : std::max(1, tag.point.nWords);
        const int nAdjacent = tag.bBits ? device.nBitAdjacentSpan : device.nWordAdjacentSpan;
        int nMax = tag.bBits ? device.nBitMaxSpan : device.nWordMaxSpan;
        const int nLimit = tag.bBits ? kMaxBlockBits : kMaxBlockWords;
        // For words, a span of 0 or 200 becomes 125 and a span of 50 stays 50.
        nMax = nMax <= 0 ? nLimit : std::min(nMax, nLimit);
        nMax = std::max(nMax, nSize); // a value of more registers than the span still gets read
        CPlannedBlock* pLast = blocks.empty() ? nullptr : &blocks.back();
        bool bJoin = false;
        if (pLast && pLast->block.nRegisterID == tag.nRegisterID) {
            const int nLastRegister = pLast->block.nStart + pLast->block.nCount - 1;
            const int nDistance = tag.nRegister - nLastRegister; // <= 0: within the block already
            const int nEnd = std::max(nLastRegister, tag.nRegister + nSize - 1);
            // Take a block on registers 0 to 1 and an adjacent span of 5: a tag at 5 has distance
            // 4 and may join, one at 6 has distance 5 and opens a new block. With a span of 1 or
            // less only overlapping tags join. The length up to the tag's last register must also
            // fit: two words at 4 make it 6.
            bJoin = (nDistance <= 0 || nDistance < nAdjacent) && nEnd - pLast->block.nStart + 1 <= nMax;
        }
        if (!bJoin) {
            CPlannedBlock planned;
            planned.block.pDevice = &device;
            planned.block.nRegisterID = tag.nRegisterID;
            planned.block.bBits = tag.bBits;
            planned.block.nStart = tag.nRegister;
            planned.block.nCount = 0;
            blocks.push_back(std::move(planned));
            // push_back may have moved the blocks, so the pointer is taken afresh.
            pLast = &blocks.back();
        }
        CPollBlock& block = pLast->block;
        // The maximum keeps the block's length when a tag lies inside it: registers 10 to 13 with
        // a one-word tag at 11 remain 4 long.
        block.nCount = std::max(block.nCount, tag.nRegister + nSize - block.nStart);
        tag.point.nOffset = tag.nRegister - block.nStart;
        tag.point.nWords = nSize;
        block.points.push_back(tag.point);
        pLast->keys.push_back(tag.nKey);
    }
    return blocks;
}

// Say a block at 100 has one-word points at offsets 0, 1, 2, 3 and 5, and only offset 2 did not
// answer. The parts are 100 to 101, then 102, 103 and 105 alone: 103 may not join a refused point,
// and 105 lies behind a gap. This relies on the points being in register order, as PlanBlocks
// leaves them.
std::vector<CPlannedBlock> SplitRefusedBlock(const CPlannedBlock& planned, const std::vector<bool>& answered) {
    std::vector<CPlannedBlock> parts;
    const CPollBlock& block = planned.block;
    int nEnd = 0; // the current part's end (exclusive), from the block's start
    bool bJoinable = false;
    for (std::size_t i = 0; i < block.points.size() && i < planned.keys.size(); ++i) {
        const CPollPoint& point = block.points[i];
        // A point without an entry in answered counts as refused and is read alone.
        const bool bAnswered = i < answered.size() && answered[i];
        const int nSize = block.bBits ? 1 : std::max(1, point.nWords);
        if (!(bJoinable && bAnswered && point.nOffset <= nEnd)) {
            CPlannedBlock part;
            part.block.pDevice = block.pDevice;
            part.block.nRegisterID = block.nRegisterID;
            part.block.bBits = block.bBits;
            part.block.nStart = block.nStart + point.nOffset;
            parts.push_back(std::move(part));
            // Starts the end afresh, as the part before may reach further: after a refused
            // four-word point at offset 0, a single word at offset 1 must count 1 register, not 3.
            nEnd = point.nOffset;
        }
        CPlannedBlock& part = parts.back();
        nEnd = std::max(nEnd, point.nOffset + nSize);
        part.block.nCount = block.nStart + nEnd - part.block.nStart;
        part.block.points.push_back(point);
        // Offsets were counted from the old block's start and are rebased to the part's: offset 3
        // of the block at 100 becomes 0 in the part at 103.
        part.block.points.back().nOffset = block.nStart + point.nOffset - part.block.nStart;
        part.keys.push_back(planned.keys[i]);
        bJoinable = bAnswered;
    }
    return parts;
}
