// A device's tags grouped into blocks by its spans.
#include "field_plan.h"
#include "field_values.h"

#include <gtest/gtest.h>

namespace {

// The part of a planned block that these tests compare: its register range and how many points it
// carries. Points are counted apart from registers because they can share one: two bits of
// register 20 give {4,20,1,2}. The defaulted equality is what lets EXPECT_EQ compare whole vectors
// of shapes.
struct CBlockShape {
    int nRegisterID, nStart, nCount;
    std::size_t nPoints;
    bool operator==(const CBlockShape&) const = default;
};

// GoogleTest prints a failed comparison through this operator; it finds it by the argument's
// namespace, so it has to stay beside CBlockShape.
std::ostream& operator<<(std::ostream& out, const CBlockShape& b) {
    return out << "{" << b.nRegisterID << "," << b.nStart << "," << b.nCount << "," << b.nPoints << "}";
}

// nWords follows from the data type, so a tag covers nRegister up to nRegister + nWords - 1. The
// key is the caller's own number and comes back in the block's keys.
CPlanTag Tag(std::size_t nKey, int nRegisterID, int nRegister, int nDataType = kTypeWord, bool bBits = false) {
    CPlanTag tag;
    tag.nKey = nKey;
    tag.nRegisterID = nRegisterID;
    tag.bBits = bBits;
    tag.nRegister = nRegister;
    tag.point.nDataType = nDataType;
    tag.point.nWords = WordsOfType(nDataType);
    return tag;
}

// Keeps the order of the blocks, so a comparison of shapes also checks their sorting. Keys and
// offsets are dropped here; tests that care about them look at the blocks directly.
std::vector<CBlockShape> Shapes(const std::vector<CPlannedBlock>& blocks) {
    std::vector<CBlockShape> shapes;
    for (const CPlannedBlock& b : blocks)
        shapes.push_back({b.block.nRegisterID, b.block.nStart, b.block.nCount, b.block.points.size()});
    return shapes;
}

// A tag joins the block when its distance from the last register covered is below the adjacent
// span. With a span of 2, words at 10 and 12 are 2 apart and split, while a float at 10 ends at
// 11, so 12 joins. The max span is inclusive: eight doubles fill 32 registers, and the ninth would
// make 36.
TEST(FieldPlan, SpansDecideTheBlocks) {
    CDeviceConfig device; // word spans 2 and 32, bit spans 2 and 64
    const struct {
        const char* pszWhat;
        std::vector<CPlanTag> tags;
        std::vector<CBlockShape> blocks;
    } kCases[] = {
        {"neighbours share a block", {Tag(0, 4, 10), Tag(1, 4, 11)}, {{4, 10, 2, 2}}},
        {"a gap of one register starts a new block", {Tag(0, 4, 10), Tag(1, 4, 12)}, {{4, 10, 1, 1}, {4, 12, 1, 1}}},
        {"a float takes two registers", {Tag(0, 4, 10, kTypeFloat), Tag(1, 4, 12)}, {{4, 10, 3, 2}}},
        {"unsorted tags are sorted", {Tag(0, 4, 11), Tag(1, 3, 5), Tag(2, 4, 10)}, {{3, 5, 1, 1}, {4, 10, 2, 2}}},
        {"two bits of one register", {Tag(0, 4, 20), Tag(1, 4, 20)}, {{4, 20, 1, 2}}},
        {"the max span cuts", {Tag(0, 4, 0, kTypeDouble), Tag(1, 4, 4, kTypeDouble), Tag(2, 4, 8, kTypeDouble),
                               Tag(3, 4, 12, kTypeDouble), Tag(4, 4, 16, kTypeDouble), Tag(5, 4, 20, kTypeDouble),
                               Tag(6, 4, 24, kTypeDouble), Tag(7, 4, 28, kTypeDouble), Tag(8, 4, 32, kTypeDouble)},
         {{4, 0, 32, 8}, {4, 32, 4, 1}}},
        {"coils", {Tag(0, 0, 0, kTypeBoolean, true), Tag(1, 0, 1, kTypeBoolean, true)}, {{0, 0, 2, 2}}},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Shapes(PlanBlocks(device, c.tags)), c.blocks) << c.pszWhat;

    // 200 registers of 8 groups of 25 with gaps between: 8 requests.
    std::vector<CPlanTag> tags;
    // The key is the tag's index, as size() is read before the push. Groups start 100 apart, so 76
    // registers lie between the end of one and the start of the next.
    for (int g = 0; g < 8; ++g)
        for (int r = 0; r < 25; ++r)
            tags.push_back(Tag(tags.size(), 4, g * 100 + r));
    const auto blocks = PlanBlocks(device, tags);
    ASSERT_EQ(blocks.size(), 8u);
    EXPECT_EQ(blocks[7].block.nStart, 700);
    // The last tag is key 199 at register 724, which is offset 24 in the block starting at 700.
    EXPECT_EQ(blocks[7].keys.back(), 199u);
    EXPECT_EQ(blocks[7].block.points.back().nOffset, 24);
}

TEST(FieldPlan, WiderSpansAndBlocksByName) {
    CDeviceConfig device;
    device.nWordAdjacentSpan = 10;
    device.nWordMaxSpan = 0; // no limit named: the protocol's 125
    // Register 9 is 9 away from 0 and joins; 19 is 10 away from 9, which is no longer below the
    // span.
    EXPECT_EQ(Shapes(PlanBlocks(device, {Tag(0, 4, 0), Tag(1, 4, 9), Tag(2, 4, 19), Tag(3, 4, 130)})),
              (std::vector<CBlockShape>{{4, 0, 10, 2}, {4, 19, 1, 1}, {4, 130, 1, 1}}));
    // By name, three points a block.
    const auto byName = PlanBlocks(device, {Tag(0, 1, 0), Tag(1, 1, 0), Tag(2, 1, 0), Tag(3, 1, 0), Tag(4, 0, 0)}, 3);
    // Blocks by name have no register range, so start and count stay 0 and only the limit of three
    // points cuts: four tags of type 1 become 3 and 1. Type 0 comes first although its tag was
    // given last.
    EXPECT_EQ(Shapes(byName), (std::vector<CBlockShape>{{0, 0, 0, 1}, {1, 0, 0, 3}, {1, 0, 0, 1}}));
    // By name for a driver that mixes register types: one block of every type, each point naming its own.
    const auto mixed = PlanBlocks(device, {Tag(0, 1, 0), Tag(1, 7, 0), Tag(2, 0, 0), Tag(3, 1, 0)}, 1 << 20, true);
    ASSERT_EQ(mixed.size(), 1u);
    std::vector<std::pair<std::size_t, int>> points;
    for (std::size_t i = 0; i < mixed[0].keys.size(); ++i)
        points.emplace_back(mixed[0].keys[i], mixed[0].block.points[i].nRegisterID);
    // Points are ordered by register type, and equal types keep their given order, so key 0
    // precedes key 3. keys[i] and points[i] describe the same tag.
    EXPECT_EQ(points, (std::vector<std::pair<std::size_t, int>>{{2, 0}, {0, 1}, {3, 1}, {1, 7}}));
    int nRegister = -1;
    // The address text counts from 1 and the register from 0; the leading 4 is an ordinary digit,
    // not a register type.
    EXPECT_TRUE(RegisterOfAddress("40001", nRegister));
    EXPECT_EQ(nRegister, 40000);
    EXPECT_TRUE(RegisterOfAddress("1", nRegister));
    EXPECT_EQ(nRegister, 0);
    // "0" has no register below it, and "65537" would give 65536, one more than 16 bits hold.
    for (const char* pszBad : {"0", "65537", "", "12a", "-3", "Plant/Meter"})
        EXPECT_FALSE(RegisterOfAddress(pszBad, nRegister)) << pszBad;
}

// A block the device refused whole is read in parts: the points that answered alone, on registers
// without a gap, together; each refused point alone. The parts keep each point's key and place.
TEST(FieldPlan, ARefusedBlockIsSplitAroundWhatWasRefused) {
    CDeviceConfig device;
    device.nWordAdjacentSpan = 4; // blocks with gaps of up to three registers
    // Registers 10, 11 (a DWord: 11..12), 13, 16, 17 and two bits of register 18.
    std::vector<CPlanTag> tags = {Tag(0, 4, 10), Tag(1, 4, 11, kTypeDWord), Tag(2, 4, 13), Tag(3, 4, 16),
                                  Tag(4, 4, 17), Tag(5, 4, 18), Tag(6, 4, 18)};
    const std::vector<CPlannedBlock> blocks = PlanBlocks(device, tags);
    // Register 16 is 3 away from 13, below the span of 4, so everything from 10 to 18 is one
    // block. The cases below split blocks[0], hence the ASSERT.
    ASSERT_EQ(Shapes(blocks), std::vector<CBlockShape>({{4, 10, 9, 7}}));
    const struct {
        // One flag per point, in the order of the block's points, which here is also the key
        // order. Flags belong to points, not registers: in the third case one bit of register 18
        // is refused and gets its own part, while the other stays with 16 and 17.
        std::vector<bool> answered;
        std::vector<CBlockShape> parts;
    } kCases[] = {
        {{1, 1, 0, 1, 1, 1, 1}, {{4, 10, 3, 2}, {4, 13, 1, 1}, {4, 16, 3, 4}}}, // 14, 15: a gap
        {{0, 1, 1, 1, 1, 1, 1}, {{4, 10, 1, 1}, {4, 11, 3, 2}, {4, 16, 3, 4}}},
        {{1, 1, 1, 1, 1, 1, 0}, {{4, 10, 4, 3}, {4, 16, 3, 3}, {4, 18, 1, 1}}},
        {{1, 1, 1, 0, 0, 1, 1}, {{4, 10, 4, 3}, {4, 16, 1, 1}, {4, 17, 1, 1}, {4, 18, 1, 2}}},
    };
    for (const auto& c : kCases) {
        const std::vector<CPlannedBlock> parts = SplitRefusedBlock(blocks[0], c.answered);
        EXPECT_EQ(Shapes(parts), c.parts);
        std::vector<std::size_t> keys;
        for (const CPlannedBlock& part : parts)
            for (std::size_t i = 0; i < part.keys.size(); ++i) {
                keys.push_back(part.keys[i]);
                // Offsets count from the start of the part, not of the refused block: key 3 had
                // offset 6 from register 10 and has offset 0 in a part starting at 16.
                const int nRegister = part.block.nStart + part.block.points[i].nOffset;
                EXPECT_EQ(nRegister, tags[part.keys[i]].nRegister) << "key " << part.keys[i];
                EXPECT_LE(part.block.points[i].nOffset + part.block.points[i].nWords, part.block.nCount);
            }
        // Comparing the whole list shows that no key is lost, repeated or moved by the split.
        EXPECT_EQ(keys, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
    }
}

} // namespace
