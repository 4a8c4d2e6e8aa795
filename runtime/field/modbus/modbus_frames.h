// Modbus RTU frames as the Modbus driver builds and reads them: the request of a read or a write, the
// CRC, and the check of an answer (libmodbus receives it: the whole frame with its CRC) against its
// request, bounded by the bytes there are. Pure, any thread; the fuzz target fuzz_modbus_answer feeds
// DecodeModbusAnswer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum EModbusFunction : std::uint8_t {
    kReadCoils = 1,
    kReadDiscreteInputs = 2,
    kReadHoldingRegisters = 3,
    kReadInputRegisters = 4,
    kWriteSingleCoil = 5,
    kWriteSingleRegister = 6,
    kWriteMultipleCoils = 15,
    kWriteMultipleRegisters = 16,
    kMaskWriteRegister = 22,
};

// The most registers and coils one request may carry.
inline constexpr int kModbusMaxReadRegisters = 125;
inline constexpr int kModbusMaxReadBits = 2000;
inline constexpr int kModbusMaxWriteRegisters = 123;

struct CModbusRequest {
    std::uint8_t nSlave = 1;
    std::uint8_t nFunction = kReadHoldingRegisters;
    std::uint16_t nAddress = 0;
    std::uint16_t nCount = 1;               // registers or bits (reads, 15, 16)
    std::vector<std::uint16_t> values;      // 6 and 16: the registers; 5: 0xFF00 or 0; 15: bits as 0/1
    std::uint16_t nAndMask = 0, nOrMask = 0; // 22
};

// The request bytes without the CRC: slave, function, data (what modbus_send_raw_request takes).
std::vector<std::uint8_t> BuildModbusRequest(const CModbusRequest& request);
// The same into bytes (replacing what they held; their room is kept).
void BuildModbusRequest(const CModbusRequest& request, std::vector<std::uint8_t>& bytes);
// The Modbus CRC of the bytes (low byte first on the line).
std::uint16_t ModbusCrc(std::span<const std::uint8_t> bytes);
// The bytes with their CRC appended, as on the line.
std::vector<std::uint8_t> WithModbusCrc(std::vector<std::uint8_t> bytes);

enum class EModbusAnswer {
    Ok,
    Exception, // the device answered with an exception (nException)
    Malformed, // wrong slave, function, length, byte count, echo or CRC
};

struct CModbusAnswer {
    std::uint8_t nException = 0;
    std::vector<std::uint16_t> registers; // 3, 4: nCount registers
    std::vector<bool> bits;               // 1, 2: nCount bits
};

// Checks an answer (a whole RTU frame, CRC included) against the request it answers.
EModbusAnswer DecodeModbusAnswer(const CModbusRequest& request, std::span<const std::uint8_t> frame,
                                 CModbusAnswer& answer);

// "illegal data address" ... for an exception code; "exception N" for one the protocol does not name.
std::string ModbusExceptionText(int nException);
