// The Modbus answer decoder against hand-made frames: every function the driver sends, exceptions,
// frames too short, too long or odd, a wrong slave, function, byte count or echo, and a bad CRC.
#include "modbus_frames.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The slave is fixed at 7, so an answer fits its request only when its first byte is 7. The masks
// default to 0 because only function 22 carries them.
CModbusRequest Request(std::uint8_t nFunction, std::uint16_t nAddress, std::uint16_t nCount,
                       std::vector<std::uint16_t> values = {}, std::uint16_t nAnd = 0, std::uint16_t nOr = 0) {
    CModbusRequest request;
    request.nSlave = 7;
    request.nFunction = nFunction;
    request.nAddress = nAddress;
    request.nCount = nCount;
    request.values = std::move(values);
    request.nAndMask = nAnd;
    request.nOrMask = nOr;
    return request;
}

// The CRC of these six bytes is 0xC619, so 0x19 must come before 0xC6. The whole frame is
// compared, which also shows that the body is passed through unchanged.
TEST(ModbusFrames, TheCrcIsModbusesLowByteFirst) {
    // A write of 77 to register 0xD1 of slave 1, as the frame log shows it (see modbus_tests).
    EXPECT_EQ(WithModbusCrc({0x01, 0x06, 0x00, 0xD1, 0x00, 0x4D}),
              (std::vector<std::uint8_t>{0x01, 0x06, 0x00, 0xD1, 0x00, 0x4D, 0x19, 0xC6}));
}

// Each row gives a request, an answer body and what the decoder must report. The loop adds a
// correct CRC to the body, so a Malformed result comes from the content, except in the row that
// spoils the CRC on purpose.
TEST(ModbusFrames, AnswersAreCheckedAgainstTheirRequest) {
    // Two registers make four data bytes, so the byte count must be 4 and the body seven bytes
    // long. Most of the length rows bend this one frame.
    const CModbusRequest read3 = Request(kReadHoldingRegisters, 10, 2);
    const CModbusRequest read4 = Request(kReadInputRegisters, 0, 1);
    // Ten coils need two data bytes, the second only partly used; a count of 1 or 3 is refused.
    const CModbusRequest coils = Request(kReadCoils, 0, 10);
    const CModbusRequest inputs = Request(kReadDiscreteInputs, 3, 3);
    const CModbusRequest coil = Request(kWriteSingleCoil, 4, 1, {0xFF00});
    // The address and value split into the bytes 1, 2, 3, 4, all different, so an echo compared in
    // the wrong byte order would not match.
    const CModbusRequest reg = Request(kWriteSingleRegister, 0x0102, 1, {0x0304});
    // The answer to function 15 repeats the address and the count but no values, so three values
    // for nine coils do not matter here.
    const CModbusRequest coils15 = Request(kWriteMultipleCoils, 8, 9, {1, 0, 1});
    const CModbusRequest regs16 = Request(kWriteMultipleRegisters, 0x0010, 2, {1, 2});
    // The two masks together set bit 3 and keep the others: a register of 0x00F0 would become
    // 0x00F8. The answer repeats both masks, and each is altered in a row of its own.
    const CModbusRequest mask = Request(kMaskWriteRegister, 0x00DB, 1, {}, 0xFFF7, 0x0008);
    enum { Good, BadCrc };
    const struct {
        const char* pszCase;
        // A reference, so rows share the requests declared above, which must outlive the table.
        const CModbusRequest& request;
        std::vector<std::uint8_t> body; // without the CRC
        int nCrc;
        EModbusAnswer result;
        // Each register arrives high byte first: 0x12, 0x34 is 0x1234.
        std::vector<std::uint16_t> registers;
        // The lowest bit of the first byte comes first: 0x05, 0x02 gives 1,0,1,0,0,0,0,0 and then
        // 0,1. The six bits left over in the second byte must be dropped, since the size is
        // compared too.
        std::vector<bool> bits;
        int nException;
    } kCases[] = {
        {"3 two registers", read3, {7, 3, 4, 0x12, 0x34, 0xAB, 0xCD}, Good, EModbusAnswer::Ok, {0x1234, 0xABCD}, {}, 0},
        {"4 one register", read4, {7, 4, 2, 0xFF, 0xFE}, Good, EModbusAnswer::Ok, {0xFFFE}, {}, 0},
        {"1 ten coils", coils, {7, 1, 2, 0x05, 0x02}, Good, EModbusAnswer::Ok, {}, {1, 0, 1, 0, 0, 0, 0, 0, 0, 1}, 0},
        {"2 three inputs", inputs, {7, 2, 1, 0x06}, Good, EModbusAnswer::Ok, {}, {0, 1, 1}, 0},
        {"5 echo", coil, {7, 5, 0, 4, 0xFF, 0}, Good, EModbusAnswer::Ok, {}, {}, 0},
        {"6 echo", reg, {7, 6, 1, 2, 3, 4}, Good, EModbusAnswer::Ok, {}, {}, 0},
        {"15 echo", coils15, {7, 15, 0, 8, 0, 9}, Good, EModbusAnswer::Ok, {}, {}, 0},
        {"16 echo", regs16, {7, 16, 0, 0x10, 0, 2}, Good, EModbusAnswer::Ok, {}, {}, 0},
        {"22 echo", mask, {7, 22, 0, 0xDB, 0xFF, 0xF7, 0, 8}, Good, EModbusAnswer::Ok, {}, {}, 0},
        // Exceptions: the function with its high bit, one code.
        {"3 exception 2", read3, {7, 0x83, 2}, Good, EModbusAnswer::Exception, {}, {}, 2},
        {"22 exception 1", mask, {7, 0x96, 1}, Good, EModbusAnswer::Exception, {}, {}, 1},
        {"exception with a byte more", read3, {7, 0x83, 2, 0}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"exception of another function", read3, {7, 0x84, 2}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"exception from another slave", read3, {8, 0x83, 2}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        // Wrong slave, function, CRC.
        {"another slave", read3, {8, 3, 4, 0x12, 0x34, 0xAB, 0xCD}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"slave 0", reg, {0, 6, 1, 2, 3, 4}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"another function", read3, {7, 4, 4, 0x12, 0x34, 0xAB, 0xCD}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"bad CRC", read3, {7, 3, 4, 0x12, 0x34, 0xAB, 0xCD}, BadCrc, EModbusAnswer::Malformed, {}, {}, 0},
        // Lengths: short, long, odd, a byte count that does not match.
        {"no data", read3, {7, 3}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"one register short", read3, {7, 3, 4, 0x12, 0x34, 0xAB}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"one byte long", read3, {7, 3, 4, 0x12, 0x34, 0xAB, 0xCD, 0}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"count says 2", read3, {7, 3, 2, 0x12, 0x34}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"odd register bytes", read3, {7, 3, 3, 0x12, 0x34, 0xAB}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"coils one byte short", coils, {7, 1, 1, 0x05}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"coils count says 3", coils, {7, 1, 3, 0x05, 0x02, 0}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"echo short", reg, {7, 6, 1, 2, 3}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"echo long", reg, {7, 6, 1, 2, 3, 4, 5}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        // Echoes that are not the request's.
        {"5 other address", coil, {7, 5, 0, 5, 0xFF, 0}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"5 other value", coil, {7, 5, 0, 4, 0, 0}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"6 other value", reg, {7, 6, 1, 2, 3, 5}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"15 other count", coils15, {7, 15, 0, 8, 0, 8}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"16 other address", regs16, {7, 16, 0, 0x11, 0, 2}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"22 other and mask", mask, {7, 22, 0, 0xDB, 0xFF, 0xFF, 0, 8}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"22 other or mask", mask, {7, 22, 0, 0xDB, 0xFF, 0xF7, 0, 0}, Good, EModbusAnswer::Malformed, {}, {}, 0},
        {"22 other address", mask, {7, 22, 0, 0xDC, 0xFF, 0xF7, 0, 8}, Good, EModbusAnswer::Malformed, {}, {}, 0},
    };
    for (const auto& c : kCases) {
        std::vector<std::uint8_t> frame = WithModbusCrc(c.body);
        // Flips one bit in the high byte of the CRC and leaves the body intact, so nothing but the
        // CRC check can refuse this frame.
        if (c.nCrc == BadCrc)
            frame.back() ^= 0x01;
        CModbusAnswer answer;
        // No row expects 99, so a decoder that leaves the field alone fails, also on Ok and
        // Malformed, where 0 is expected.
        answer.nException = 99;
        answer.registers = {1, 2, 3}; // what a previous answer left: never kept
        EXPECT_EQ(DecodeModbusAnswer(c.request, frame, answer), c.result) << c.pszCase;
        EXPECT_EQ(answer.registers, c.registers) << c.pszCase;
        EXPECT_EQ(answer.bits, c.bits) << c.pszCase;
        EXPECT_EQ(answer.nException, c.nException) << c.pszCase;
    }
    // Frames shorter than the smallest answer or longer than any RTU frame never reach the reading.
    CModbusAnswer answer;
    // Passed without WithModbusCrc, so 2 and 0 stand where the CRC would be. The shortest answer
    // is an exception: three bytes and two of CRC, one more than here.
    EXPECT_EQ(DecodeModbusAnswer(read3, std::vector<std::uint8_t>{7, 0x83, 2, 0}, answer), EModbusAnswer::Malformed);
    // Round brackets make 257 bytes of value 7, one more than the 256 an RTU frame may have.
    EXPECT_EQ(DecodeModbusAnswer(read3, std::vector<std::uint8_t>(257, 7), answer), EModbusAnswer::Malformed);
}

} // namespace
