// Modbus RTU answers as the driver reads them (libmodbus hands over whole frames): the first bytes
// choose the request, the rest is the answer, with its CRC made right half of the time so that the
// checks behind the CRC are reached.
#include "fuzz_check.h"
#include "modbus_frames.h"

namespace {

// The CRC bit by bit, as the protocol defines it: the driver's table must give the same.
std::uint16_t BitwiseCrc(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t nCrc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        nCrc ^= b;
        for (int i = 0; i < 8; ++i)
            nCrc = (nCrc & 1) ? static_cast<std::uint16_t>((nCrc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(nCrc >> 1);
    }
    return nCrc;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    static constexpr std::uint8_t kFunctions[] = {1, 2, 3, 4, 5, 6, 15, 16, 22};
    CModbusRequest request;
    request.nSlave = data[0];
    request.nFunction = kFunctions[data[1] % std::size(kFunctions)];
    request.nCount = static_cast<std::uint16_t>(1 + (data[2] | (data[3] & 7) << 8) % 2000);
    request.nAddress = static_cast<std::uint16_t>(data[2] << 8 | data[3]);
    request.values = {static_cast<std::uint16_t>(data[2] << 8 | data[1])};
    std::vector<std::uint8_t> frame(data + 4, data + size);
    if ((data[1] & 0x80) && frame.size() >= 2) {
        frame.resize(frame.size() - 2);
        frame = WithModbusCrc(std::move(frame));
    }
    Check(ModbusCrc(frame) == BitwiseCrc(frame));
    // One answer for every input, as the driver keeps one: what an earlier answer held never shows.
    static CModbusAnswer answer;
    switch (DecodeModbusAnswer(request, frame, answer)) {
    case EModbusAnswer::Ok:
        if (request.nFunction <= 2)
            Check(answer.bits.size() == request.nCount);
        else if (request.nFunction <= 4)
            Check(answer.registers.size() == request.nCount && frame.size() == 5u + 2u * request.nCount);
        else
            Check(answer.bits.empty() && answer.registers.empty());
        break;
    case EModbusAnswer::Exception:
        Check(frame.size() == 5 && answer.bits.empty() && answer.registers.empty());
        break;
    case EModbusAnswer::Malformed:
        Check(answer.bits.empty() && answer.registers.empty());
        break;
    }
    return 0;
}
