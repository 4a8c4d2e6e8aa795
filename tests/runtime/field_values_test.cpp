// Register images <-> tag values: data types, byte orders, bits, scaling, both ways.
#include "field_values.h"
#include "four_byte_orders.h"

#include <gtest/gtest.h>

#include <random>

namespace {

CRawValue Words(std::initializer_list<std::uint16_t> words) {
    CRawValue raw;
    std::copy(words.begin(), words.end(), raw.words.begin());
    return raw;
}

TEST(FieldValues, DecodesEachTypeWithTheDeviceSwaps) {
    CDeviceConfig plain, wordSwap, dwordSwap, floatSwap;
    wordSwap.nWordSwap = 1;   // "12"
    dwordSwap.nDWordSwap = 4; // "2143": the low register first
    floatSwap.nFloatSwap = 4;
    const struct {
        int nType;
        int nBit;
        const CDeviceConfig& device;
        CRawValue raw;
        const char* pszValue;
    } kCases[] = {
        {kTypeWord, -1, plain, Words({0xFFFE}), "65534"},
        {kTypeShort, -1, plain, Words({0xFFFE}), "-2"},
        {kTypeWord, -1, wordSwap, Words({0x3412}), "4660"}, // 0x1234
        {kTypeDWord, -1, wordSwap, Words({0x0001, 0x0002}), "65538"}, // WordSwap is for 2-byte values
        {kTypeFloat, -1, wordSwap, Words({0x41AC, 0x0000}), "21.5"},
        {kTypeDouble, -1, wordSwap, Words({0x4035, 0x8000, 0, 0}), "21.5"},
        {kTypeDWord, -1, plain, Words({0x0001, 0x0002}), "65538"},
        {kTypeDWord, -1, dwordSwap, Words({0x0002, 0x0001}), "65538"},
        {kTypeDWord, -1, floatSwap, Words({0x0001, 0x0002}), "65538"}, // FloatSwap leaves integers
        {kTypeLong, -1, plain, Words({0xFFFF, 0xFFFF}), "-1"},
        {kTypeFloat, -1, plain, Words({0x41AC, 0x0000}), "21.5"},
        {kTypeFloat, -1, floatSwap, Words({0x0000, 0x41AC}), "21.5"},
        {kTypeFloat, -1, dwordSwap, Words({0x41AC, 0x0000}), "21.5"}, // DWordSwap leaves floats
        {kTypeDouble, -1, plain, Words({0x4035, 0x8000, 0, 0}), "21.5"},
        {kTypeDouble, -1, floatSwap, Words({0, 0, 0x8000, 0x4035}), "21.5"},
        {kTypeBoolean, 3, plain, Words({0x0008}), "1"},
        {kTypeBoolean, 3, plain, Words({0xFFF7}), "0"},
        {kTypeBoolean, 3, wordSwap, Words({0x0800}), "1"},
        {kTypeBoolean, -1, plain, Words({0x0100}), "1"},
    };
    for (const auto& c : kCases) {
        CPollPoint point;
        point.nDataType = c.nType;
        point.nBit = c.nBit;
        std::string strValue;
        ASSERT_TRUE(DecodeFieldValue(point, c.device, {}, c.raw, strValue)) << c.pszValue;
        EXPECT_EQ(strValue, c.pszValue) << "type " << c.nType;
        // And back: the same registers.
        CRawValue back;
        ASSERT_EQ(EncodeFieldValue(point, c.device, {}, CRawValue::EKind::Words, strValue, back), EEncodeResult::Ok);
        if (c.nType == kTypeBoolean)
            continue;
        for (int i = 0; i < WordsOfType(c.nType); ++i)
            EXPECT_EQ(back.words[i], c.raw.words[i]) << c.pszValue << " word " << i;
    }
}

TEST(FieldValues, ScalingBothWaysAndRefusals) {
    CFieldScaling scaling{true, 0.5, -20, 120, 0, 4095}; // the sample's supply temperature
    CPollPoint point;
    point.nDataType = kTypeWord;
    std::string strValue;
    ASSERT_TRUE(DecodeFieldValue(point, {}, scaling, Words({4095}), strValue));
    EXPECT_EQ(strValue, "120.5");
    ASSERT_TRUE(DecodeFieldValue(point, {}, scaling, Words({0}), strValue));
    EXPECT_EQ(strValue, "-19.5");
    CRawValue raw;
    ASSERT_EQ(EncodeFieldValue(point, {}, scaling, CRawValue::EKind::Words, "120.5", raw), EEncodeResult::Ok);
    EXPECT_EQ(raw.words[0], 4095);
    ASSERT_EQ(EncodeFieldValue(point, {}, scaling, CRawValue::EKind::Words, "50.5", raw), EEncodeResult::Ok);
    EXPECT_EQ(raw.words[0], 2048); // 2047.5 rounded to even
    EXPECT_EQ(EncodeFieldValue(point, {}, scaling, CRawValue::EKind::Words, "3000", raw), EEncodeResult::Range); // 87,700 raw

    point.nDataType = kTypeShort;
    const struct {
        const char* pszText;
        EEncodeResult result;
    } kWrites[] = {{"-32768", EEncodeResult::Ok}, {"32768", EEncodeResult::Range}, {"warm", EEncodeResult::BadType},
                   {"", EEncodeResult::BadType},  {"1e3", EEncodeResult::Ok},      {" 7 ", EEncodeResult::Ok},
                   {"nan", EEncodeResult::Range}};
    for (const auto& c : kWrites)
        EXPECT_EQ(EncodeFieldValue(point, {}, {}, CRawValue::EKind::Words, c.pszText, raw), c.result) << c.pszText;

    point.nDataType = kTypeBoolean;
    ASSERT_EQ(EncodeFieldValue(point, {}, {}, CRawValue::EKind::Bit, "true", raw), EEncodeResult::Ok);
    EXPECT_TRUE(raw.bBit);
}

CDeviceConfig Orders(int nWord, int nDWord, int nFloat) {
    CDeviceConfig device;
    device.nWordSwap = nWord;
    device.nDWordSwap = nDWord;
    device.nFloatSwap = nFloat;
    return device;
}

// Each 4-byte order of the device dialog by its index, read and written for a DWord, a Long and a
// Float: the registers as the label names the value's octets off the wire (4 the most significant),
// worked out by hand.
TEST(FieldValues, EachFourByteOrderAsItsLabelSays) {
    const auto& kOrders = kFourByteOrderCases;
    for (int i = 0; i < 8; ++i) {
        const auto& c = kOrders[i];
        ASSERT_STREQ(kFourByteOrders[i], c.pszOrder);
        const struct {
            int nType;
            const std::uint16_t* words;
            const char* pszValue;
        } kTypes[] = {{kTypeDWord, c.dword, "16909060"}, {kTypeLong, c.nLong, "-19088744"}, {kTypeFloat, c.fFloat, "-1234.567"}};
        for (const auto& t : kTypes) {
            // DWordSwap orders the integers, FloatSwap the Float; the other two settings play no part.
            const bool bFloat = t.nType == kTypeFloat;
            const CDeviceConfig device = Orders(1, bFloat ? 7 - i : i, bFloat ? i : 7 - i);
            CPollPoint point;
            point.nDataType = t.nType;
            std::string strValue;
            ASSERT_TRUE(DecodeFieldValue(point, device, {}, Words({t.words[0], t.words[1]}), strValue));
            EXPECT_EQ(strValue, t.pszValue) << c.pszOrder << " type " << t.nType;
            CRawValue raw;
            ASSERT_EQ(EncodeFieldValue(point, device, {}, CRawValue::EKind::Words, t.pszValue, raw), EEncodeResult::Ok);
            EXPECT_EQ(raw.words[0], t.words[0]) << c.pszOrder << " type " << t.nType;
            EXPECT_EQ(raw.words[1], t.words[1]) << c.pszOrder << " type " << t.nType;
        }
    }
}

// A Double follows FloatSwap by where the order puts the most significant octet: in the second register,
// the four registers come low first; second in its register, each register's bytes are swapped.
TEST(FieldValues, ADoubleTakesItsRegisterAndByteOrderFromFloatSwap) {
    // 21.5 = 0x4035800000000000 as four registers high first: 4035 8000 0000 0000.
    const struct {
        int nFloatSwap;
        CRawValue raw;
    } kCases[] = {
        {0, Words({0x4035, 0x8000, 0, 0})}, {1, Words({0x4035, 0x8000, 0, 0})}, // "4321", "4312"
        {2, Words({0x3540, 0x0080, 0, 0})}, {3, Words({0x3540, 0x0080, 0, 0})}, // "3421", "3412"
        {4, Words({0, 0, 0x8000, 0x4035})}, {6, Words({0, 0, 0x8000, 0x4035})}, // "2143", "1243"
        {5, Words({0, 0, 0x0080, 0x3540})}, {7, Words({0, 0, 0x0080, 0x3540})}, // "2134", "1234"
    };
    CPollPoint point;
    point.nDataType = kTypeDouble;
    for (const auto& c : kCases) {
        const CDeviceConfig device = Orders(1, 3, c.nFloatSwap);
        std::string strValue;
        ASSERT_TRUE(DecodeFieldValue(point, device, {}, c.raw, strValue));
        EXPECT_EQ(strValue, "21.5") << c.nFloatSwap;
        CRawValue raw;
        ASSERT_EQ(EncodeFieldValue(point, device, {}, CRawValue::EKind::Words, "21.5", raw), EEncodeResult::Ok);
        EXPECT_EQ(raw.words, c.raw.words) << c.nFloatSwap;
    }
}

// A bit of a Word, Short, DWord or Long (and of a Boolean, as older projects hold it): bit n of the value
// as decoded with the device's orders, found in the register and byte where the order puts it; it reads
// 0 or 1 and writes only 0 or 1 (a Boolean any number); scaling plays no part.
TEST(FieldValues, ABitIsTheValuesBitWhereTheOrderPutsIt) {
    const CFieldScaling scaling{true, 5, 0, 100, 0, 10};
    const struct {
        int nType, nBit, nWordSwap, nDWordSwap;
        int nOffset;
        std::uint16_t nMask;
    } kCases[] = {
        {kTypeWord, 3, 0, 0, 0, 0x0008},      {kTypeWord, 3, 1, 0, 0, 0x0800},
        {kTypeShort, 15, 0, 0, 0, 0x8000},    {kTypeShort, 15, 1, 0, 0, 0x0080},
        {kTypeBoolean, 9, 1, 0, 0, 0x0002},   {kTypeDWord, 0, 1, 0, 1, 0x0001},   // "4321"
        {kTypeDWord, 20, 0, 0, 0, 0x0010},    {kTypeDWord, 20, 0, 4, 1, 0x0010},  // "4321", "2143"
        {kTypeDWord, 20, 0, 3, 0, 0x1000},    {kTypeLong, 1, 0, 3, 1, 0x0200},    // "3412"
        {kTypeLong, 31, 0, 1, 0, 0x8000},     {kTypeLong, 7, 0, 1, 1, 0x8000},    // "4312"
        {kTypeLong, 8, 0, 1, 1, 0x0001},      {kTypeDWord, 24, 0, 7, 1, 0x0001},  // "4312", "1234"
    };
    for (const auto& c : kCases) {
        CPollPoint point;
        point.nDataType = c.nType;
        point.nBit = c.nBit;
        const CDeviceConfig device = Orders(c.nWordSwap, c.nDWordSwap, 0);
        EXPECT_EQ(PointSettingsError(point, device), "");
        const CWireBit bit = WireBitOf(point, device);
        const std::string strCase = "type " + std::to_string(c.nType) + " bit " + std::to_string(c.nBit) +
                                    " orders " + std::to_string(c.nWordSwap) + "/" + std::to_string(c.nDWordSwap);
        EXPECT_EQ(bit.nOffset, c.nOffset) << strCase;
        EXPECT_EQ(bit.nMask, c.nMask) << strCase;
        // Read: the bit alone among set bits, and cleared among set bits.
        CRawValue raw;
        raw.words = {0, 0, 0, 0};
        raw.words[c.nOffset] = c.nMask;
        std::string strValue;
        ASSERT_TRUE(DecodeFieldValue(point, device, scaling, raw, strValue)) << strCase;
        EXPECT_EQ(strValue, "1") << strCase;
        raw.words = {0xFFFF, 0xFFFF, 0, 0};
        raw.words[c.nOffset] = static_cast<std::uint16_t>(~c.nMask);
        ASSERT_TRUE(DecodeFieldValue(point, device, scaling, raw, strValue)) << strCase;
        EXPECT_EQ(strValue, "0") << strCase;
        // Written: the value with only the bit (the write's echo reads it back), or none.
        ASSERT_EQ(EncodeFieldValue(point, device, scaling, CRawValue::EKind::Words, "1", raw), EEncodeResult::Ok);
        EXPECT_TRUE(raw.bBit);
        EXPECT_EQ(raw.words[c.nOffset], c.nMask) << strCase;
        ASSERT_TRUE(DecodeFieldValue(point, device, scaling, raw, strValue));
        EXPECT_EQ(strValue, "1") << strCase;
        ASSERT_EQ(EncodeFieldValue(point, device, scaling, CRawValue::EKind::Words, "false", raw), EEncodeResult::Ok);
        EXPECT_FALSE(raw.bBit);
        for (const char* pszValue : {"2", "-1", "0.5"})
            EXPECT_EQ(EncodeFieldValue(point, device, scaling, CRawValue::EKind::Words, pszValue, raw),
                      c.nType == kTypeBoolean ? EEncodeResult::Ok : EEncodeResult::Range)
                << strCase << " = " << pszValue;
    }
}

// Random register images under every order: an integer decoded and written back gives the same
// registers, and each bit of it reads as the bit of the decoded value.
TEST(FieldValues, RandomImagesRoundTripUnderEveryOrder) {
    std::mt19937 random(45);
    for (int nOrder = 0; nOrder < 8; ++nOrder) {
        for (int nRound = 0; nRound < 200; ++nRound) {
            const CRawValue raw = Words({static_cast<std::uint16_t>(random()), static_cast<std::uint16_t>(random())});
            for (int nType : {kTypeWord, kTypeShort, kTypeDWord, kTypeLong}) {
                const CDeviceConfig device = Orders(nOrder % 2, nOrder, 7 - nOrder);
                CPollPoint point;
                point.nDataType = nType;
                std::string strValue;
                ASSERT_TRUE(DecodeFieldValue(point, device, {}, raw, strValue));
                CRawValue back;
                ASSERT_EQ(EncodeFieldValue(point, device, {}, CRawValue::EKind::Words, strValue, back), EEncodeResult::Ok);
                for (int i = 0; i < WordsOfType(nType); ++i)
                    EXPECT_EQ(back.words[i], raw.words[i]) << nOrder << " " << nType << " " << strValue;
                const long long nValue = std::stoll(strValue);
                point.nBit = static_cast<int>(random() % static_cast<unsigned>(BitsOfType(nType)));
                ASSERT_TRUE(DecodeFieldValue(point, device, {}, raw, strValue));
                EXPECT_EQ(strValue, (nValue >> point.nBit) & 1 ? "1" : "0") << nOrder << " " << nType << " bit " << point.nBit;
            }
        }
    }
}

TEST(FieldValues, SettingsThatNameNoOrderOrBitAreRefused) {
    const struct {
        int nType, nBit, nWordSwap, nDWordSwap, nFloatSwap;
        const char* pszError;
    } kCases[] = {
        {kTypeWord, -1, 2, 0, 0, "WordSwap 2 names no byte order (0 to 1)"},
        {kTypeWord, -1, 0, 9, 9, ""},
        {kTypeLong, -1, 0, 8, 0, "DWordSwap 8 names no byte order (0 to 7)"},
        {kTypeFloat, -1, 0, 0, -1, "FloatSwap -1 names no byte order (0 to 7)"},
        {kTypeDouble, -1, 5, 5, 8, "FloatSwap 8 names no byte order (0 to 7)"},
        {kTypeWord, 16, 0, 0, 0, "bit 16 is beyond the 16 bits of its data type"},
        {kTypeBoolean, 20, 0, 0, 0, "bit 20 is beyond the 16 bits of its data type"},
        {kTypeDWord, 31, 0, 7, 0, ""},
        {kTypeLong, 32, 0, 0, 0, "bit 32 is beyond the 32 bits of its data type"},
    };
    for (const auto& c : kCases) {
        CPollPoint point;
        point.nDataType = c.nType;
        point.nBit = c.nBit;
        EXPECT_EQ(PointSettingsError(point, Orders(c.nWordSwap, c.nDWordSwap, c.nFloatSwap)), c.pszError);
    }
}

} // namespace
