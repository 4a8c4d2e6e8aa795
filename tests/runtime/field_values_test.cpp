// Register images <-> tag values: data types, swaps, scaling, both ways.
#include "field_values.h"

#include <gtest/gtest.h>

namespace {

CRawValue Words(std::initializer_list<std::uint16_t> words) {
    CRawValue raw;
    std::copy(words.begin(), words.end(), raw.words.begin());
    return raw;
}

TEST(FieldValues, DecodesEachTypeWithTheDeviceSwaps) {
    CDeviceConfig plain, wordSwap, dwordSwap, floatSwap;
    wordSwap.bWordSwap = true;
    dwordSwap.bDWordSwap = true;
    floatSwap.bFloatSwap = true;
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
    point.nBit = 9;
    CDeviceConfig wordSwap;
    wordSwap.bWordSwap = true;
    EXPECT_EQ(WireBitMask(point, {}), 0x0200);
    EXPECT_EQ(WireBitMask(point, wordSwap), 0x0002);
}

} // namespace
