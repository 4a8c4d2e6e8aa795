// Analog objects through the host's functions and the read dispatch: present values as ValueCells,
// units, names, the change-of-value test, and the reads that differ between the three types.
#include "analog_objects.h"
#include "object_type_table.h"
#include "server_app.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace tessovane;

namespace {

ValueCell Bits(float value) {
    // The cell holds the float's bit pattern, not a converted number: 21.5f becomes 0x41AC0000.
    // The copy takes sizeof cell octets from the float, so ValueCell must not be wider than float.
    ValueCell cell;
    std::memcpy(&cell, &value, sizeof cell);
    return cell;
}

class AnalogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Size 4 gives instances 0 to 3, of which only 2 is bound here; the tests use 3 as an
        // unbound instance and 9 as one outside the table. theApp is shared by the tests.
        for (uint32_t type : {kAnalogInput, kAnalogOutput, kAnalogValue}) {
            theApp.SetObjectSize(static_cast<int>(type), 4);
            theApp.SetTagHandle(static_cast<int>(type), 2, 1);
        }
        InitDeviceObject();
    }

    // Reads a property into a buffer; the octets, or empty with the error left in `data`.
    std::vector<uint8_t> Read(uint32_t type, uint32_t instance, uint32_t property, int32_t index = -1) {
        // Starts from a fresh request so that no error of an earlier read lingers; it is a member
        // so that a test can look at the error after an empty result.
        data = ReadPropertyData{};
        data.objectType = type;
        data.instance = instance;
        data.property = property;
        data.arrayIndex = index;
        data.buffer = buffer;
        data.bufferSize = sizeof buffer;
        const int n = ReadPropertyDispatch(data);
        return n < 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(buffer, buffer + n);
    }

    ReadPropertyData data;
    uint8_t buffer[64] = {};
};

TEST_F(AnalogTest, HostValuesUnitsAndNames) {
    EXPECT_EQ(theApp.SetBACnetValue(kAnalogOutput, 2, Bits(21.5f)), 1);
    EXPECT_EQ(theApp.GetBACnetValue(kAnalogOutput, 2), Bits(21.5f));
    EXPECT_EQ(theApp.GetBACnetValue(kAnalogOutput, 9), Bits(0.0f)) << "outside the table";
    // The result is 1 even outside the table, so it does not tell whether a value was stored.
    EXPECT_EQ(theApp.SetBACnetValue(kAnalogOutput, 9, Bits(1.0f)), 1);
    EXPECT_EQ(theApp.GetBACnetValue(0x10000 | kAnalogValue, 2), Bits(0.0f)) << "upper bits are ignored";

    // 70000 - 65536 = 4464 = 0x1170, read back as an enumerated value (0x92: tag 9, two octets).
    theApp.SetObjectUnit(kAnalogInput, 2, 70000); // the low 16 bits: 4464
    EXPECT_EQ(Read(kAnalogInput, 2, 117), (std::vector<uint8_t>{0x92, 0x11, 0x70}));
    theApp.SetObjectUnit(6, 2, 62); // 6 names multi-state inputs, not analog inputs
    EXPECT_EQ(Read(kAnalogInput, 2, 117), (std::vector<uint8_t>{0x92, 0x11, 0x70}));

    // A string's length counts the character set octet: 1 + 8 letters = 9, too long for the tag
    // octet, so 0x75 announces a separate length octet. "AV2" needs 4, which fits in 0x74.
    theApp.SetObjectName(kAnalogValue, 2, "Setpoint");
    EXPECT_EQ(Read(kAnalogValue, 2, 77),
              (std::vector<uint8_t>{0x75, 0x09, 0x00, 'S', 'e', 't', 'p', 'o', 'i', 'n', 't'}));
    // An empty name brings back the generated one, made of the type's letters and the instance.
    theApp.SetObjectName(kAnalogValue, 2, "");
    EXPECT_EQ(Read(kAnalogValue, 2, 77), (std::vector<uint8_t>{0x74, 0x00, 'A', 'V', '2'}));
    EXPECT_EQ(Read(kAnalogValue, 2, 28), (std::vector<uint8_t>{0x74, 0x00, 'A', 'V', '2'}))
        << "description default";
}

TEST_F(AnalogTest, ChangeOfValueIsFlaggedAtTheIncrement) {
    struct Step {
        float value;
        bool flagged;
    };
    // Each type starts at 0.0 with the increment 0.01; the flag stays set once set.
    const Step steps[] = {{0.005f, false}, {0.02f, true}, {0.025f, true}};
    // 0.005 stays below the increment and 0.02 passes it. 0.025 is only 0.005 further on, but
    // nothing here clears the flag, so it must still be set.
    for (uint32_t type : {kAnalogInput, kAnalogOutput}) {
        for (const Step& s : steps) {
            theApp.SetBACnetValue(static_cast<int>(type), 2, Bits(s.value));
            EXPECT_EQ(AnalogCovChanged(type, 2), s.flagged) << type << " " << s.value;
        }
    }
    theApp.SetBACnetValue(kAnalogValue, 2, Bits(100.0f));
    EXPECT_FALSE(AnalogCovChanged(kAnalogValue, 2)) << "analog values report no change of value";
}

TEST_F(AnalogTest, ReadsThatDifferByType) {
    struct Case {
        uint32_t type;
        uint32_t property;
        int32_t index;
        std::vector<uint8_t> value; // empty: an error
        uint32_t errorClass, errorCode;
    };
    // 0x44 leads a four-octet real, and 3C 23 D7 0A is 0.01, the default increment. 0x10 is a
    // boolean false, whose value sits in the tag octet itself. Errors are class and code: 2/32
    // unknown property, 2/50 property is not an array, 1/31 unknown object.
    const Case cases[] = {
        {kAnalogInput, 85, -1, {0x44, 0, 0, 0, 0}, 0, 0},
        {kAnalogInput, 103, -1, {0x91, 0x00}, 0, 0},
        {kAnalogInput, 22, -1, {0x44, 0x3C, 0x23, 0xD7, 0x0A}, 0, 0},
        {kAnalogInput, 79, -1, {0x91, 0x00}, 0, 0},
        {kAnalogInput, 36, -1, {0x91, 0x00}, 0, 0},
        {kAnalogInput, 81, -1, {0x10}, 0, 0},
        {kAnalogOutput, 79, -1, {0x91, 0x01}, 0, 0},
        {kAnalogOutput, 22, -1, {0x44, 0x3C, 0x23, 0xD7, 0x0A}, 0, 0},
        {kAnalogOutput, 103, -1, {}, 2, 32},
        {kAnalogValue, 79, -1, {0x91, 0x02}, 0, 0},
        {kAnalogValue, 22, -1, {}, 2, 32},
        {kAnalogValue, 103, -1, {}, 2, 32},
        {kAnalogValue, 85, 0, {}, 2, 50},
        {kAnalogValue, 87, 1, {}, 2, 32}, // an array property that no analog type answers
        {kAnalogInput, 111, 0, {}, 2, 50},
        {kAnalogInput, 3, 1, {}, 1, 31}, // instance 3 is not bound
    };
    for (const Case& c : cases) {
        // The expected code picks the instance: a row with 31 reads the unbound 3, every other row
        // the bound 2.
        const uint32_t instance = c.errorCode == 31 ? 3 : 2;
        EXPECT_EQ(Read(c.type, instance, c.property, c.index), c.value) << c.type << "/" << c.property;
        if (c.value.empty()) {
            EXPECT_EQ(data.errorClass, c.errorClass) << c.type << "/" << c.property;
            EXPECT_EQ(data.errorCode, c.errorCode) << c.type << "/" << c.property;
        }
    }
    // Built by hand because Read always supplies a buffer; without one the dispatch gives 0, not a
    // negative error.
    data = ReadPropertyData{};
    data.objectType = kAnalogInput;
    data.instance = 2;
    data.property = 85;
    EXPECT_EQ(ReadPropertyDispatch(data), 0) << "no output buffer: nothing encoded";
}

} // namespace
