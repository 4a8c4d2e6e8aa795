// Modbus RTU requests, CRC and the checked reading of answers.
#include "modbus_frames.h"

// Turns a CModbusRequest into the bytes of an RTU frame and checks the frame that comes back
// against the same request. Building leaves the CRC out, and WithModbusCrc appends it where the
// whole frame is wanted. Decoding tests length and CRC first, then slave and function, and only
// then the data, so an index into the frame is covered by an earlier length test. The request
// given to the decoder must be the one that was sent, since its count, address and values say what
// the answer has to look like.
std::vector<std::uint8_t> BuildModbusRequest(const CModbusRequest& request) {
    std::vector<std::uint8_t> bytes;
    BuildModbusRequest(request, bytes);
    return bytes;
}

void BuildModbusRequest(const CModbusRequest& request, std::vector<std::uint8_t>& bytes) {
    bytes.assign({request.nSlave, request.nFunction});
    // Data words go high byte first, the reverse of the CRC: address 0x0102 becomes 01 02.
    auto put16 = [&](std::uint16_t n) {
        bytes.push_back(static_cast<std::uint8_t>(n >> 8));
        bytes.push_back(static_cast<std::uint8_t>(n));
    };
    put16(request.nAddress);
    switch (request.nFunction) {
    case kWriteSingleCoil:
    case kWriteSingleRegister:
        // Without a value a zero is sent. DecodeModbusAnswer takes the same zero for the expected
        // echo, so the two must change together.
        put16(request.values.empty() ? 0 : request.values.front());
        break;
    case kWriteMultipleCoils: {
        put16(request.nCount);
        // Rounded up to whole octets: 10 coils give 17 / 8 = 2 bytes.
        const std::size_t nBytes = (request.nCount + 7u) / 8u;
        bytes.push_back(static_cast<std::uint8_t>(nBytes));
        const std::size_t nFirst = bytes.size();
        // The zeros stand for padding bits and for coils without a value, so the loop below only
        // has to set bits. Coil 9 of 10 lands in the second byte as 0x02.
        bytes.resize(nFirst + nBytes, 0);
        for (std::size_t i = 0; i < request.nCount && i < request.values.size(); ++i)
            if (request.values[i])
                bytes[nFirst + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
        break;
    }
    case kWriteMultipleRegisters:
        put16(request.nCount);
        // The byte count is a single octet. At kModbusMaxWriteRegisters it is 246; a count above
        // 127 would no longer fit.
        bytes.push_back(static_cast<std::uint8_t>(request.nCount * 2));
        // Runs over nCount, not over the values, so the data is as long as the byte count says
        // even when values are missing.
        for (std::size_t i = 0; i < request.nCount; ++i)
            put16(i < request.values.size() ? request.values[i] : 0);
        break;
    case kMaskWriteRegister:
        put16(request.nAndMask);
        put16(request.nOrMask);
        break;
    default: // the reads
        put16(request.nCount);
        break;
    }
}

namespace {

// The CRC's step for each octet value (polynomial 0xA001, reflected), made once.
struct CCrcTable {
    std::uint16_t steps[256];
    // Each entry is one octet taken through eight shifts: 1 becomes 0xA001 after the first and
    // 0xC0C1 after the last.
    constexpr CCrcTable() : steps{} {
        for (int n = 0; n < 256; ++n) {
            auto nCrc = static_cast<std::uint16_t>(n);
            for (int i = 0; i < 8; ++i)
                nCrc = (nCrc & 1) ? static_cast<std::uint16_t>((nCrc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(nCrc >> 1);
            steps[n] = nCrc;
        }
    }
};
// Filled at compile time, so there is no first use for threads to race on.
constexpr CCrcTable kCrcTable;

} // namespace

// Starts from 0xFFFF, which is also the result for no bytes. The low octet of the running CRC
// picks the table step; 01 03 00 00 00 0A gives 0xCDC5.
std::uint16_t ModbusCrc(std::span<const std::uint8_t> bytes) {
    std::uint16_t nCrc = 0xFFFF;
    for (std::uint8_t b : bytes)
        nCrc = static_cast<std::uint16_t>((nCrc >> 8) ^ kCrcTable.steps[(nCrc ^ b) & 0xFF]);
    return nCrc;
}

std::vector<std::uint8_t> WithModbusCrc(std::vector<std::uint8_t> bytes) {
    const std::uint16_t nCrc = ModbusCrc(bytes);
    // Low byte first, as the decoder reads it back: 0xCDC5 goes out as C5 CD.
    bytes.push_back(static_cast<std::uint8_t>(nCrc));
    bytes.push_back(static_cast<std::uint8_t>(nCrc >> 8));
    return bytes;
}

namespace {

// Has no bounds check of its own: callers compare nBody with the exact length before they call it.
std::uint16_t Get16(std::span<const std::uint8_t> bytes, std::size_t nAt) {
    return static_cast<std::uint16_t>(bytes[nAt] << 8 | bytes[nAt + 1]);
}

} // namespace

EModbusAnswer DecodeModbusAnswer(const CModbusRequest& request, std::span<const std::uint8_t> frame,
                                 CModbusAnswer& answer) {
    // Emptied, not replaced: a caller's answer keeps its room from request to request.
    answer.nException = 0;
    answer.registers.clear();
    answer.bits.clear();
    // slave, function, at least one byte, CRC
    if (frame.size() < 5 || frame.size() > 256)
        return EModbusAnswer::Malformed;
    const std::size_t nBody = frame.size() - 2;
    if (ModbusCrc(frame.first(nBody)) != (frame[nBody] | frame[nBody + 1] << 8))
        return EModbusAnswer::Malformed;
    if (frame[0] != request.nSlave)
        return EModbusAnswer::Malformed;
    // Has to come before the plain function test, which would call an exception malformed.
    // Function 3 is refused as 0x83, in a frame of exactly five bytes: slave, function, code and
    // CRC.
    if (frame[1] == (request.nFunction | 0x80)) {
        if (nBody != 3)
            return EModbusAnswer::Malformed;
        answer.nException = frame[2];
        return EModbusAnswer::Exception;
    }
    if (frame[1] != request.nFunction)
        return EModbusAnswer::Malformed;
    switch (request.nFunction) {
    case kReadCoils:
    case kReadDiscreteInputs: {
        const std::size_t nBytes = (request.nCount + 7u) / 8u;
        // The byte count and the real length must both fit the request. Ten bits need a count of 2
        // and a frame of 7 bytes; this is what bounds the loop below.
        if (frame[2] != nBytes || nBody != 3 + nBytes)
            return EModbusAnswer::Malformed;
        answer.bits.resize(request.nCount);
        for (std::size_t i = 0; i < request.nCount; ++i)
            answer.bits[i] = (frame[3 + i / 8] >> (i % 8)) & 1;
        return EModbusAnswer::Ok;
    }
    case kReadHoldingRegisters:
    case kReadInputRegisters: {
        const std::size_t nBytes = 2u * request.nCount;
        if (frame[2] != nBytes || nBody != 3 + nBytes)
            return EModbusAnswer::Malformed;
        answer.registers.resize(request.nCount);
        for (std::size_t i = 0; i < request.nCount; ++i)
            answer.registers[i] = Get16(frame, 3 + 2 * i);
        return EModbusAnswer::Ok;
    }
    case kWriteSingleCoil:
    case kWriteSingleRegister:
    case kWriteMultipleCoils:
    case kWriteMultipleRegisters: {
        // The echo of address and value (5, 6) or address and count (15, 16).
        if (nBody != 6 || Get16(frame, 2) != request.nAddress)
            return EModbusAnswer::Malformed;
        const bool bSingle = request.nFunction == kWriteSingleCoil || request.nFunction == kWriteSingleRegister;
        const std::uint16_t nExpected = bSingle ? (request.values.empty() ? 0 : request.values.front()) : request.nCount;
        return Get16(frame, 4) == nExpected ? EModbusAnswer::Ok : EModbusAnswer::Malformed;
    }
    case kMaskWriteRegister:
        // The length test stands first so that the reads up to offset 7 stay inside the body.
        if (nBody != 8 || Get16(frame, 2) != request.nAddress || Get16(frame, 4) != request.nAndMask ||
            Get16(frame, 6) != request.nOrMask)
            return EModbusAnswer::Malformed;
        return EModbusAnswer::Ok;
    // The builder frames an unlisted function like a read, but no answer to it is accepted here.
    default:
        return EModbusAnswer::Malformed;
    }
}

std::string ModbusExceptionText(int nException) {
    switch (nException) {
    case 1:
        return "exception 1 (illegal function)";
    case 2:
        return "exception 2 (illegal data address)";
    case 3:
        return "exception 3 (illegal data value)";
    case 4:
        return "exception 4 (server device failure)";
    case 5:
        return "exception 5 (acknowledge)";
    case 6:
        return "exception 6 (server device busy)";
    case 8:
        return "exception 8 (memory parity error)";
    case 10:
        return "exception 10 (gateway path unavailable)";
    case 11:
        return "exception 11 (gateway target device failed to respond)";
    default:
        return "exception " + std::to_string(nException);
    }
}
